"""Browser cases of the report list, save, download and delete pages
(tests/e2e/web/web_wreports_test.cpp)."""

import base64
import csv
import io
import os
import re
import subprocess

from selenium.webdriver.common.by import By
from selenium.webdriver.support.expected_conditions import staleness_of
from selenium.webdriver.support.ui import Select

import browser
from browser import CaseFailed


def listed_ids(b, html=None):
    """The report numbers of the list's rows, as the page shows them."""
    if html is None:
        return [link.text for link in b.driver.find_elements(By.CSS_SELECTOR, 'table.reports a.nf')]
    return re.findall(r"<a class='nf' href='view_report\?[^']*'>([0-9]+)</a>", html)


def number(report_id):
    return '%04d' % report_id


def open_list(b, sid):
    b.open('view_reports?sid=' + sid)
    b.wait_text('Disk Space Analysis Reports')


def row_link(b, report_id, title):
    for row in b.driver.find_elements(By.CSS_SELECTOR, 'table.reports tr'):
        if row.find_element(By.CSS_SELECTOR, 'a.nf').text == number(report_id):
            return row.find_element(By.CSS_SELECTOR, "a[title='%s']" % title)
    raise CaseFailed('no row of report %d' % report_id)


def download(b, link):
    """The bytes of a link of the current page, fetched with the browser's
    own session (its cookie)."""
    answer = b.driver.execute_async_script(
        """
        var done = arguments[arguments.length - 1];
        var request = new XMLHttpRequest();
        request.open('GET', arguments[0], true);
        request.responseType = 'arraybuffer';
        request.onload = function () {
          var bytes = new Uint8Array(request.response);
          var text = '';
          for (var i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
          done({status: request.status, type: request.getResponseHeader('Content-Type') || '', data: btoa(text)});
        };
        request.onerror = function () { done({status: 0, type: '', data: ''}); };
        request.send();
        """, link)
    b.check(answer['status'] == 200, link + ' answers 200')
    return answer['type'], base64.b64decode(answer['data'])


def save_as(b, sid, report_id, option, title, shot=None):
    """Saves the report from its row of the list in a format; the link the
    task's page offers once the task has ended."""
    open_list(b, sid)
    row_link(b, report_id, 'Save Report').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'report_format'), 'the save form')
    formats = Select(b.driver.find_element(By.NAME, 'report_format'))
    if shot:
        b.check(formats.first_selected_option.text == 'PDF Report', 'the form offers PDF first')
        offered = [item.text for item in formats.options]
        b.check(offered[-1] == 'SQL Database' and len(offered) == 8, 'eight formats, the database last: %r' % offered)
        b.shot(shot)
    formats.select_by_visible_text(option)
    field = b.driver.find_element(By.NAME, 'report_title')
    field.clear()
    field.send_keys(title)
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()
    b.wait_url('wtask?')
    first = b.driver.find_element(By.ID, 'status_string').text
    b.check(first in ('Please Wait, Operation In Progress...', 'Download Report File'),
            'the task page tells the state: ' + first)
    # The page follows the task through its feed until the file is there.
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#status_string a'), 'the download link')
    b.check(b.driver.find_element(By.ID, 'status_string').text == 'Download Report File', 'the link text')
    b.check(b.driver.find_element(By.ID, 'status_image').get_attribute('src').endswith('job_completed.png'),
            'the finished picture')
    return b.driver.find_element(By.CSS_SELECTOR, '#status_string a').get_attribute('href')


def case_save(b):
    info = b.info
    report_id = info['reports']['data']
    b.login_admin()
    sid = b.sid()
    b.driver.find_element(By.LINK_TEXT, 'Reports').click()
    b.wait_text('Disk Space Analysis Reports')
    b.check(listed_ids(b) == [number(report_id)], 'the analysis is listed: %r' % listed_ids(b))
    row = b.driver.find_element(By.CSS_SELECTOR, 'table.reports tr')
    b.check(' 20 ' in ' ' + row.text + ' ', 'the row counts the files: ' + row.text)
    b.shot('reports_list')

    row_link(b, report_id, 'Report Properties').click()
    b.wait_text('Report Properties')
    b.check(len(b.driver.find_elements(By.CSS_SELECTOR, 'table.results tr')) > 3, 'the analysis results are listed')
    b.shot('report_details')

    link = save_as(b, sid, report_id, 'PDF Report', 'Disk Space Analysis Report', shot='save_report')
    b.check(re.search(r'/reports/quorvella_report_%d_[0-9]{8}_[0-9]{6}\.pdf$' % report_id, link) is not None,
            'the file is named by report and time: ' + link)
    b.shot('wtask')
    kind, data = download(b, link)
    b.check(data[:5] == b'%PDF-', 'a PDF comes down (%s)' % kind)
    name = os.path.join(info['work'], 'saved.pdf')
    with open(name, 'wb') as file:
        file.write(data)
    text = subprocess.run(['pdftotext', name, '-'], capture_output=True, text=True).stdout
    b.check('Disk Space Analysis Report' in text, 'the PDF is titled')
    b.check(re.search(r'\bd[0-3]\b', text) is not None, 'the PDF names a folder of the fixture')
    b.check(os.path.exists(os.path.join(info['reports_dir'], link.rsplit('/', 1)[1])), 'the file is in the store')

    # Close goes back to the list of the store.
    b.driver.find_element(By.CSS_SELECTOR, "input[type=button][value='Close']").click()
    b.wait_text('Disk Space Analysis Reports')

    link = save_as(b, sid, report_id, 'CSV Report', 'As CSV')
    kind, data = download(b, link)
    rows = list(csv.reader(io.StringIO(data.decode('utf-8', 'replace'))))
    b.check(len(rows) > 3, 'the CSV parses into rows: %d' % len(rows))
    b.check(any('As CSV' in cell for row in rows for cell in row), 'the CSV carries the title')

    # Without the session's cookie nothing comes down.
    b.driver.delete_all_cookies()
    answer = b.fetch(link)
    b.check('Session ID is missing.' in answer['text'], 'the file needs the session')


def case_delete(b):
    info = b.info
    reports = info['reports']
    data_id = info['commands']['data']['id']
    b.login_admin()
    sid = b.sid()
    open_list(b, sid)
    b.check(listed_ids(b) == [number(reports[key]) for key in ('odd', 'second', 'first')],
            'newest first: %r' % listed_ids(b))
    # One report, confirmed: its row and its file go.
    first_file = os.path.join(info['reports_dir'], 'report_%06d.qvr' % reports['first'])
    b.check(os.path.exists(first_file), 'the report file is there')
    row_link(b, reports['first'], 'Delete Report').click()
    b.wait_text('Are you sure you would like to delete the report?')
    b.shot('delete_report')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
    b.wait_text('Disk Space Analysis Reports')
    b.check(number(reports['first']) not in listed_ids(b), 'the row is gone')
    b.check(not os.path.exists(first_file), 'the file is gone')

    # The folders as filter values: the odd folder's name written as text.
    Select(b.driver.find_element(By.NAME, 'filter_mode')).select_by_visible_text('Filter By Dirs')
    b.wait(lambda d: Select(d.find_element(By.NAME, 'filter_mode')).first_selected_option.text == 'Filter By Dirs',
           'the folder filter')
    token = b.driver.find_element(By.NAME, 'token').get_attribute('value')
    browser.raw_shows_entities(b, b.fetch('view_reports?sid=' + sid, 'POST',
                                          'token=%s&submit_mode=3&filter_mode=6' % token), 'the folder filter')

    # 'Delete All' under a filter on the data folder: a report that comes
    # between the confirmation and Yes stays.
    values = Select(b.driver.find_element(By.NAME, 'filter_value'))
    data_value = [item.get_attribute('value') for item in values.options
                  if item.get_attribute('value').endswith('/data')]
    b.check(len(data_value) == 1, 'the data folder is a filter value: %r' % [o.text for o in values.options])
    values.select_by_value(data_value[0])
    b.wait_text('Filter Active - 1 Report Selected')
    b.shot('reports_filtered')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=button][value='Delete All']").click()
    b.wait_text('Are you sure you would like to delete the 1 selected report?')
    token = b.driver.find_element(By.NAME, 'token').get_attribute('value')
    started = b.fetch('start_command?sid=%s&cid=%d&token=%s' % (sid, data_id, token))
    b.check(started['status'] == 200, 'the command starts again')
    b.wait(lambda d: len(listed_ids(b, b.fetch('view_reports?sid=' + sid)['text'])) == 3,
           'the new report in the list')
    late = max(int(n) for n in listed_ids(b, b.fetch('view_reports?sid=' + sid)['text']))
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
    b.wait_text('Disk Space Analysis Reports')
    b.check(sorted(listed_ids(b)) == sorted([number(late), number(reports['odd'])]),
            'the counted report went, the late one stayed: %r' % listed_ids(b))

    # Everything, then nothing left to delete.
    b.driver.find_element(By.CSS_SELECTOR, "input[type=button][value='Delete All']").click()
    b.wait_text('Are you sure you would like to delete the 2 selected reports?')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
    b.wait_text('Disk Space Analysis Reports')
    b.check(listed_ids(b) == [], 'the store is empty')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=button][value='Delete All']").click()
    b.wait_text('No reports to delete.')
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, "input[type=submit][value='Yes']"), 'no form to confirm')


def case_history(b):
    """A command analysed three times: its name in the list's Command column
    and filter, and its history analysis with the document."""
    info = b.info
    ids = [info['reports'][key] for key in ('first', 'second', 'third')]
    b.login_admin()
    sid = b.sid()
    open_list(b, sid)
    commands = [row.find_elements(By.CSS_SELECTOR, 'td')[1].text
                for row in b.driver.find_elements(By.CSS_SELECTOR, 'table.reports tr')]
    b.check(commands == ['Data'] * 3, 'each row names its command: %r' % commands)
    b.shot('reports_list_commands')

    b.driver.find_element(By.CSS_SELECTOR, "input[value='Analyze']").click()
    b.wait(lambda d: d.find_elements(By.NAME, 'reports_analysis_type'), 'the analysis form')
    Select(b.driver.find_element(By.NAME, 'reports_analysis_type')).select_by_value('2')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Analyze']").click()
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'), 'the history line')
    stats = b.driver.find_element(By.CSS_SELECTOR, 'table.history_statistics_data').text
    b.check('Reports: 3' in stats, 'three reports in the history: ' + stats)
    chart = Select(b.driver.find_element(By.NAME, 'cid')).first_selected_option.text
    b.check(' - Data - ' in chart, 'the chart is named by its command: ' + chart)
    b.shot('history_of_a_command')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Save']").click()
    b.wait(lambda d: d.find_elements(By.PARTIAL_LINK_TEXT, '_history_report_'), 'the history document link')
    name = b.driver.find_element(By.PARTIAL_LINK_TEXT, '_history_report_').text
    text = subprocess.run(['pdftotext', os.path.join(info['reports_dir'], name), '-'],
                          capture_output=True, text=True).stdout
    b.check('Disk Space Usage History' in text and 'Number of Files History' in text, 'both line charts')
    b.shot('history_saved')

    # One report of the command only: the page says why nothing is drawn.
    open_list(b, sid)
    Select(b.driver.find_element(By.NAME, 'filter_mode')).select_by_visible_text('Filter By Command')
    b.wait(lambda d: Select(d.find_element(By.NAME, 'filter_mode')).first_selected_option.text ==
           'Filter By Command', 'the command filter')
    b.wait(lambda d: any(item.text.startswith('Data')
                         for item in Select(d.find_element(By.NAME, 'filter_value')).options),
           'the command among the filter values')
    for report_id in ids[1:]:
        open_list(b, sid)
        row_link(b, report_id, 'Delete Report').click()
        b.wait_text('Are you sure you would like to delete the report?')
        b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
        b.wait_text('Disk Space Analysis Reports')
    open_list(b, sid)
    b.check(listed_ids(b) == [number(ids[0])], 'one report left: %r' % listed_ids(b))
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Analyze']").click()
    b.wait(lambda d: d.find_elements(By.NAME, 'reports_analysis_type'), 'the analysis form')
    Select(b.driver.find_element(By.NAME, 'reports_analysis_type')).select_by_value('2')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Analyze']").click()
    b.wait_text('There are not enough reports to perform the history analysis.')
    b.shot('history_needs_two_reports')


def case_big_folder(b):
    """View Results of a folder of many thousand files: pages of 1,000 rows,
    the total said, links to the other pages, a page a browser takes in."""
    info = b.info
    command_id = info['commands']['big']['id']
    total = info['commands']['big']['files']
    pages = (total + 999) // 1000
    last_first = (pages - 1) * 1000 + 1
    b.login_admin()
    sid = b.sid()
    rows = 'table.dir tr'

    def page_shows(first, last, page, rest=False):
        text = 'Items %d - %d of %d (page %d of %d)' % (first, last, total, page, pages)
        b.wait_text(text)
        # One look at the whole page: a thousand rows asked for one by one
        # cost the browser a round trip each.
        names = b.driver.execute_script(
            "return Array.from(document.querySelectorAll(arguments[0]), r => r.innerText.split('\\n')[0]);", rows)
        b.check(len(names) == last - first + 1, '%d rows on page %d, not %d' % (last - first + 1, page, len(names)))
        source = b.driver.page_source
        b.check(len(source) < 2000000, 'page %d is %d bytes' % (page, len(source)))
        # The files are empty: by space the other pages hold nothing, by count
        # they are one more slice.
        slices = len(b.driver.find_elements(By.CSS_SELECTOR, '#chart_data tr'))
        b.check(slices == len(names) + (1 if rest else 0), 'the chart holds the page (and the rest): %d slices' % slices)
        return set(names)

    b.open('command_results?sid=%s&cid=%d' % (sid, command_id))
    first = page_shows(1, 1000, 1)
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, 'div.pager a.pager_link[href*="pg=0"]'),
            'no link to a page before the first')
    b.check([e.text for e in b.driver.find_elements(By.CSS_SELECTOR, 'div.pager span.pager_off')] ==
            ['First', 'Previous'], 'the first page links no page before it')
    b.shot('report_big_folder')

    b.driver.find_element(By.LINK_TEXT, 'Next').click()
    second = page_shows(1001, 2000, 2)
    b.check(not (first & second), 'the second page shows other files than the first')

    b.driver.find_element(By.LINK_TEXT, 'Last').click()
    page_shows(last_first, total, pages)
    b.check([e.text for e in b.driver.find_elements(By.CSS_SELECTOR, 'div.pager span.pager_off')] ==
            ['Next', 'Last'], 'the last page links no page after it')

    # A page past the end is the last one; the chart mode keeps the page.
    b.open('command_results?sid=%s&cid=%d' % (sid, command_id))
    b.wait_text('Items 1 - 1000 of %d' % total)
    link = b.driver.find_element(By.LINK_TEXT, 'Last').get_attribute('href')
    b.open(link.split(b.base, 1)[1].replace('pg=%d' % pages, 'pg=99999999999'))
    page_shows(last_first, total, pages)
    b.open(link.split(b.base, 1)[1].replace('pg=%d' % pages, 'pg=999'))
    page_shows(last_first, total, pages)
    before = b.driver.find_element(By.ID, 'chart_data')
    Select(b.driver.find_element(By.ID, 'chart_mode')).select_by_value('2')
    b.wait(staleness_of(before), 'the page of the new chart mode')
    page_shows(last_first, total, pages, rest=True)
    b.check('Items On Other Pages' in b.driver.page_source, 'the other pages are one slice')
    b.shot('report_big_folder_last_page')


def header(b, path, name):
    """A header of the server's answer to path, fetched with the session."""
    return b.driver.execute_async_script(
        """
        var done = arguments[arguments.length - 1];
        var name = arguments[1];
        var request = new XMLHttpRequest();
        request.open('GET', arguments[0], true);
        request.onreadystatechange = function () {
          if (request.readyState === 4) done(request.getResponseHeader(name) || '');
        };
        request.send();
        """, path, name)


def refused(b, path, what):
    answer = b.fetch(path)
    # The file is there: refused, and said so.
    b.check('refused' in answer['text'] and 'does not exist' not in answer['text'] and 'his page' not in answer['text'],
            what + ' is not served: ' + answer['text'][:200])


def case_planted(b):
    info = b.info
    folder = info['reports_dir']
    data_id = info['reports']['data']
    nobody = info['nobody']
    b.login_admin()
    sid = b.sid()

    # Scripts only from the server's files, forms only to the server.
    policy = header(b, 'status?sid=' + sid, 'Content-Security-Policy')
    script = [part.strip() for part in policy.split(';') if part.strip().startswith('script-src')]
    b.check(script == ["script-src 'self'"], 'no inline script is allowed: ' + policy)
    b.check("form-action 'self'" in policy, 'forms post only to the server: ' + policy)

    # What he left, and the listed report given to him: none comes down.
    for name in info['planted']:
        refused(b, 'reports/' + name, name)
    served = b.fetch('reports/report_%06d.qvr' % data_id)
    b.check(served['status'] == 200 and 'Report file ' not in served['text'],
            'the store\'s own report comes down')

    # A document the server wrote comes down while it is the one written.
    link = save_as(b, sid, data_id, 'HTML Report', 'Web page')
    name = link.rsplit('/', 1)[1]
    kind, data = download(b, link)
    with open(os.path.join(folder, name), 'rb') as file:
        written = file.read()
    b.check(len(data) > 0 and data == written, 'the saved page comes down as written (%s)' % kind)

    # The folder opened to every user while the server runs: his page in
    # place of the document, by rename, as he may then do.
    os.chmod(folder, 0o777)
    his = os.path.join(folder, 'his.html')
    with open(his, 'w', encoding='utf-8') as file:
        file.write(info['page'])
    os.chown(his, nobody, nobody)
    os.rename(his, os.path.join(folder, name))
    refused(b, 'reports/' + name, 'his page at the document\'s name')
    refused(b, 'reports/report_%06d.qvr' % data_id, 'a report of a folder others may write')
    b.open('reports/' + name)
    b.wait_text('refused')
    b.check(folder + ' is writable by other users (mode 0777)' in b.text(), 'the page says why: ' + b.text())
    b.check(b.driver.title != 'ran on the origin' and not b.driver.find_elements(By.ID, 'planted'),
            'his page runs nothing on the server\'s origin')
    # A new document is a save into the store's folder, refused there.
    open_list(b, sid)
    row_link(b, data_id, 'Save Report').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'report_format'), 'the save form')
    Select(b.driver.find_element(By.NAME, 'report_format')).select_by_visible_text('HTML Report')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()
    b.wait_text('Operation Failed!')
    status = b.driver.find_element(By.ID, 'status_string').text
    b.check(folder + ' is writable by other users (mode 0777)' in status, 'the refusal says why: ' + status)
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, '#status_string a'), 'no link to a document')
    b.check(b.driver.find_element(By.ID, 'status_image').get_attribute('src').endswith('job_failed.png'),
            'the failure\'s picture')
    b.shot('save_refused')

    # The folder the server's alone again: its report comes down, his file
    # at the document's name still does not.
    os.chmod(folder, 0o700)
    served = b.fetch('reports/report_%06d.qvr' % data_id)
    b.check('Report file ' not in served['text'], 'the report comes down again')
    refused(b, 'reports/' + name, 'his page, the folder closed again')
    for planted in info['planted']:
        refused(b, 'reports/' + planted, planted + ', the folder closed again')
