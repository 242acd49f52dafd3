"""Browser cases of the report browser (see web_wanalysis_test.cpp)."""

import os
import re
import subprocess
import sys

from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select



def run_to_results(b, command_id):
    """Runs the command from the status page and opens its results."""
    b.driver.find_element(By.ID, 'ctrl_%d' % command_id).click()
    b.wait_url('command?')
    b.wait(lambda d: d.find_element(By.ID, 'status_name').text == 'Completed', 'the command to complete')
    b.driver.find_element(By.LINK_TEXT, 'View Results').click()
    b.wait_url('command_results?')
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.dir tr'), 'the report browser rows')


def pie_drawn(b):
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#chart svg .pie_slice'), 'the pie chart in chart')
    return True


def no_alert(b, what):
    try:
        alert = b.driver.switch_to.alert
        b.check(False, what + ': an alert opened: ' + alert.text)
        alert.dismiss()
    except NoAlertPresentException:
        pass


def caption(b):
    return b.driver.find_element(By.CSS_SELECTOR, 'div.caption').text


def case_browser(b):
    info = b.info
    data = info['commands']['data']
    odd_dir = info['odd_dir']
    b.login_admin()
    run_to_results(b, data['id'])
    # The input holds the folders, so the page opens on it.
    start = caption(b)
    b.check(start.endswith('/data'), 'the browser opens on the input: ' + start)
    b.check(b.driver.find_element(By.CSS_SELECTOR, "input[value='Up']").is_enabled(), 'Up works below the root')
    pie_drawn(b)
    names = [cell.text for cell in b.driver.find_elements(By.CSS_SELECTOR, 'table.dir tr td:nth-child(2)')]
    b.check(odd_dir in names, 'the odd folder shows as written: %r' % names)
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, "table.dir img[src='x']"), 'no image made of a name')
    no_alert(b, 'the report browser')
    b.shot('report_browser')

    # Down into a folder, then Up and Home.
    folder = 'd0'
    b.driver.find_element(By.LINK_TEXT, folder).click()
    b.wait(lambda d: caption(b).endswith('/' + folder), 'the folder ' + folder)
    rows = b.driver.find_elements(By.CSS_SELECTOR, 'table.dir tr')
    b.check(len(rows) == 5, 'the folder lists its 5 files: %d' % len(rows))
    pie_drawn(b)
    b.shot('report_browser_folder')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Up']").click()
    b.wait(lambda d: caption(b) == start, 'Up to the input')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Home']").click()
    b.wait(lambda d: caption(b) == start and 'tid=' not in d.current_url, 'Home')

    # The chart mode: files, kept for the next page of the report. Each mode
    # says what the chart slices: the folders and files listed, not categories.
    modes = [o.text for o in Select(b.driver.find_element(By.ID, 'chart_mode')).options]
    b.check(modes == ['Show Disk Space Per Folder or File', 'Show Disk Space Per Folder or File (%)',
                      'Show Number of Files Per Folder or File', 'Show Number of Files Per Folder or File (%)'],
            'the chart modes name what is listed: %r' % modes)
    Select(b.driver.find_element(By.ID, 'chart_mode')).select_by_value('2')
    b.wait(lambda d: Select(d.find_element(By.ID, 'chart_mode')).first_selected_option.get_attribute('value') == '2',
           'the files chart mode')
    pie_drawn(b)
    labels = [element.text for element in b.driver.find_elements(By.CSS_SELECTOR, '#chart svg .legend_text')]
    b.check(any(' Files - ' in label for label in labels), 'the legend counts files: %r' % labels)
    b.driver.find_element(By.LINK_TEXT, folder).click()
    b.wait(lambda d: 'tid=' in d.current_url, 'a folder')
    b.check(Select(b.driver.find_element(By.ID, 'chart_mode')).first_selected_option.get_attribute('value') == '2',
            'the chart mode stays')
    b.shot('report_browser_files')

    # A forged mode change without the page's token changes nothing.
    b.post_form(b.driver.current_url.split('/')[-1], {'chart_mode': '0'})
    b.wait_text('Cannot access the security token.')
    b.driver.back()
    b.driver.refresh()
    b.wait(lambda d: d.find_elements(By.ID, 'chart_mode'), 'the browser again')
    b.check(Select(b.driver.find_element(By.ID, 'chart_mode')).first_selected_option.get_attribute('value') == '2',
            'the refused post left the mode')
    no_alert(b, 'the end')


def open_analysis(b, analysis_type):
    """The report list's Analyze button, then the analysis form."""
    b.open('view_reports?sid=' + b.sid())
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, "input[value='Analyze']"), 'the report list')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Analyze']").click()
    b.wait(lambda d: d.find_elements(By.NAME, 'reports_analysis_type'), 'the analysis form')
    b.shot('analysis_form')
    Select(b.driver.find_element(By.NAME, 'reports_analysis_type')).select_by_value(str(analysis_type))
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Analyze']").click()


def pdf_text(path):
    return subprocess.run(['pdftotext', path, '-'], capture_output=True, text=True).stdout


def case_analysis(b):
    info = b.info
    b.login_admin()
    if b.fetch('view_reports?sid=' + b.sid())['status'] == 404:
        # The analyses open from the report list only.
        print('the report list is not served: nothing opens the analysis form')
        sys.exit(77)

    open_analysis(b, 0)
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#hosts_chart svg .pie_slice'), 'the hosts pie chart')
    values = [cell.get_attribute('textContent') for cell in
              b.driver.find_elements(By.CSS_SELECTOR, '#chart_data tr td:nth-child(2)')]
    b.check(values == ['75.00', '25.00'], 'alpha and beta share 3:1: %r' % values)
    hosts = [cell.text for cell in b.driver.find_elements(By.CSS_SELECTOR, 'table.analysis_hosts td:nth-child(2)')]
    b.check(hosts == ['alpha', 'beta'], 'the hosts list: %r' % hosts)
    b.shot('analysis_hosts')
    # Files per host, then one host left out by its checkbox.
    Select(b.driver.find_element(By.NAME, 'analysis_chart_mode')).select_by_value('2')
    b.wait(lambda d: 'Number of Files Per Host' in caption(b), 'the files chart')
    b.driver.find_elements(By.CSS_SELECTOR, "input[name='selected_hosts']")[1].click()
    b.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#chart_data tr')) == 1, 'one host left')
    b.driver.find_elements(By.CSS_SELECTOR, "input[name='selected_hosts']")[1].click()
    b.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#chart_data tr')) == 2, 'both hosts again')

    b.driver.find_element(By.CSS_SELECTOR, "input[value='Save']").click()
    b.wait(lambda d: d.find_elements(By.PARTIAL_LINK_TEXT, '_hosts_report_'), 'the document link')
    link = b.driver.find_element(By.PARTIAL_LINK_TEXT, '_hosts_report_')
    b.check(link.get_attribute('href').split('/')[-2] == 'reports', 'linked under reports/')
    served = b.fetch('reports/' + link.text)
    b.check(served['status'] == 200 and served['text'].startswith('%PDF'), 'the route serves the document')
    b.shot('analysis_saved')
    text = pdf_text(os.path.join(info['reports_dir'], link.text))
    for want in ('Disk Space Usage Per Host', 'Number of Files Per Host', 'alpha', 'beta'):
        b.check(want in text, 'the hosts document holds ' + want)

    # Every file is alice's: the page says so, not that reports are missing.
    open_analysis(b, 1)
    b.wait_text('All the files of the selected reports belong to one owner: alice.')
    b.check('not enough reports' not in b.text(), 'no talk of missing reports: ' + b.text())
    b.shot('analysis_users_one_owner')

    open_analysis(b, 2)
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'), 'the history line')
    stats = b.driver.find_element(By.CSS_SELECTOR, 'table.history_statistics_data').text
    b.check('Reports: 3' in stats, 'three reports in the history: ' + stats)
    b.shot('analysis_history')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Save']").click()
    b.wait(lambda d: d.find_elements(By.PARTIAL_LINK_TEXT, '_history_report_'), 'the history document link')
    text = pdf_text(os.path.join(info['reports_dir'], b.driver.find_element(By.PARTIAL_LINK_TEXT,
                                                                             '_history_report_').text))
    b.check('Disk Space Usage History' in text and 'Number of Files History' in text, 'both line charts')

    # A view is its session's: another account's 33 analyses in a browser of
    # its own push none of the administrator's views out, and his view is
    # no other session's to reach by its number.
    open_analysis(b, 2)
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'), 'the history again')
    form = b.driver.find_element(By.CSS_SELECTOR, "form[action*='vid=']").get_attribute('action')
    admin_vid = re.search(r'vid=(\d+)', form).group(1)
    other = type(b)(info)
    try:
        other.login('viewer', info['users']['viewer'])
        other.wait_text('Quorvella Status')
        for _ in range(33):
            open_analysis(other, 2)
            other.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'),
                       'the viewer\'s history')
        other.driver.execute_script(
            "var f = document.querySelector(\"form[action*='vid=']\");"
            "f.action = f.action.replace(/vid=\\d+/, 'vid=' + arguments[0]); f.submit();", admin_vid)
        other.wait_text('cannot access report view - ' + admin_vid)
        b.failures.extend(other.failures)
    finally:
        other.close()
    Select(b.driver.find_element(By.NAME, 'analysis_chart_mode')).select_by_value('2')
    b.wait(lambda d: 'Number of Files History' in caption(b) or 'cannot access' in b.text(), 'the files history')
    b.check('Number of Files History' in caption(b), 'the administrator\'s view stays his: ' + b.text())
    b.check('Reports: 3' in b.driver.find_element(By.CSS_SELECTOR, 'table.history_statistics_data').text,
            'his history still holds its three reports')


def history_points(b):
    """The "date time" of each point of the page's history, in drawing order."""
    return [cell.get_attribute('textContent') for cell in
            b.driver.find_elements(By.CSS_SELECTOR, '#history_data tr td:nth-child(3)')]


def statistic(b, label, nth=0):
    rows = b.driver.find_elements(By.CSS_SELECTOR, 'table.history_statistics_data tr')
    found = [r.find_elements(By.TAG_NAME, 'td')[1].get_attribute('textContent') for r in rows
             if r.find_elements(By.TAG_NAME, 'td')[0].get_attribute('textContent') == label]
    return found[nth] if len(found) > nth else None


def case_history_order(b):
    """A history whose older reports were archived and imported back reads
    oldest to newest; a renamed command's history names its earlier reports."""
    info = b.info
    history = info['history']
    b.login_admin()
    open_analysis(b, 2)
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'), 'the history line')
    chart = Select(b.driver.find_element(By.NAME, 'cid'))
    names = [option.text for option in chart.options]
    b.check(len(names) == 2, 'two histories, before and after the rename: %r' % names)
    old = [option.get_attribute('value') for option in chart.options if 'Docs Renamed' not in option.text]
    if chart.first_selected_option.get_attribute('value') != old[0]:
        chart.select_by_value(old[0])
        b.wait(lambda d: history_points(b) == history, 'the first history')
    b.check(history_points(b) == history, 'the points oldest first: %r' % history_points(b))
    first_date, first_time = history[0].split(' ')
    last_date, last_time = history[-1].split(' ')
    b.check(statistic(b, 'From:') == first_time and statistic(b, 'To:') == last_time,
            'From %s To %s' % (statistic(b, 'From:'), statistic(b, 'To:')))
    b.check(statistic(b, 'Date:', 0) == first_date and statistic(b, 'Date:', 1) == last_date, 'the dates')
    labels = [t.get_attribute('textContent') for t in
              b.driver.find_elements(By.CSS_SELECTOR, '#history_chart svg text.history_x_label')]
    b.check(first_date in labels and first_time in labels and last_time in labels,
            'dates and times on the x axis: %r' % labels)
    b.check(not b.driver.find_elements(By.ID, 'history_other_names'), 'no note on the first history')
    b.shot('history_time_order')
    Select(b.driver.find_element(By.NAME, 'analysis_chart_mode')).select_by_value('2')
    b.wait(lambda d: 'Number of Files History' in caption(b), 'the files history')
    b.check(history_points(b) == history, 'the file counts oldest first too')
    b.shot('history_time_order_files')

    b.driver.find_element(By.CSS_SELECTOR, "input[value='Save']").click()
    b.wait(lambda d: d.find_elements(By.PARTIAL_LINK_TEXT, '_history_report_'), 'the history document link')
    path = os.path.join(info['reports_dir'],
                        b.driver.find_element(By.PARTIAL_LINK_TEXT, '_history_report_').text)
    text = pdf_text(path)
    # Every point's whole label; the legend runs from the first run to the
    # last; counts as whole numbers.
    b.check(all(point in text for point in history) and '...' not in text, 'whole point labels: ' + text)
    layout = subprocess.run(['pdftotext', '-layout', path, '-'], capture_output=True, text=True).stdout
    ends = (re.findall(r'From:\s+(\S+)', layout), re.findall(r'To:\s+(\S+)', layout))
    b.check(ends[0][:1] == [first_time] and ends[1][:1] == [last_time], 'the document From and To: %r' % (ends,))
    b.check(not re.search(r'\d+\.\d+ Files', text), 'whole file counts on the axis')
    subprocess.run(['pdftoppm', '-png', '-r', '70', '-f', '1', '-l', '2', path,
                    os.path.join(info['shots'], 'history_time_order_pdf')])
    b.driver.back()

    open_analysis(b, 2)
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, '#history_chart svg .history_line'), 'the history line')
    chart = Select(b.driver.find_element(By.NAME, 'cid'))
    renamed = [option.get_attribute('value') for option in chart.options if 'Docs Renamed' in option.text]
    if chart.first_selected_option.get_attribute('value') != renamed[0]:
        chart.select_by_value(renamed[0])
        b.wait(lambda d: len(history_points(b)) == 2, 'the renamed history')
    note = b.driver.find_element(By.ID, 'history_other_names').text
    b.check('Earlier reports of this command carry another name: "Docs"' in note, 'the note: ' + note)
    b.shot('history_renamed_command')
