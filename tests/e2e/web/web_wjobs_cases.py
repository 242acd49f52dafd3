"""Browser cases of the periodic job pages and of the about, OEM, message
console and help pages (run by web_wjobs_test.cpp through browser.py).
Every wait is on something the page shows."""

import re

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browser

ODD = '<b>&\'"x'


def _submit(b):
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()


def _fill_job(b, name, value, units, time, command_ids):
    """Fills the open job form (without saving it)."""
    d = b.driver
    b.wait(lambda d: d.find_elements(By.NAME, 'job_name'), 'the job form')
    for field, text in (('job_name', name), ('job_value', value)):
        element = d.find_element(By.NAME, field)
        element.clear()
        element.send_keys(text)
    Select(d.find_element(By.ID, 'job_units')).select_by_value(units)
    element = d.find_element(By.ID, 'job_time')
    # Shown for days and weeks only.
    if element.is_displayed():
        element.clear()
        element.send_keys(time)
    for box in d.find_elements(By.NAME, 'job_commands'):
        if (box.get_attribute('value') in command_ids) != box.is_selected():
            box.click()


def _job_rows(b):
    return b.driver.find_elements(By.CSS_SELECTOR, '#periodic_jobs tr[jid]')


def _job_row(b, name):
    for row in _job_rows(b):
        if row.find_elements(By.TAG_NAME, 'td')[0].text == name:
            return row
    return None


def _job_status(b, name):
    try:
        row = _job_row(b, name)
        return row.find_elements(By.TAG_NAME, 'td')[1].text if row else None
    except Exception:  # the table between two updates
        return None


def case_jobs(b):
    info = b.info
    data = str(info['commands']['data']['id'])
    odd = str(info['commands']['odd']['id'])
    d = b.driver
    b.login_admin()
    sid = b.sid()
    d.find_element(By.LINK_TEXT, 'Schedule').click()
    b.wait_text('Configure Periodic Jobs')
    b.check('No periodic jobs configured.' in b.text(), 'an empty list says so')
    b.shot('periodic_jobs_empty')
    close = d.find_element(By.CSS_SELECTOR, "input[value='Close']").get_attribute('data-go')
    b.check(close.startswith('status?sid='), 'opened from the status page it closes to it: ' + close)

    d.find_element(By.CSS_SELECTOR, "input[value='Add']").click()
    b.wait_text('Add Periodic Job')
    # The time of day for days and weeks, the weekday for weeks only.
    for units, at, on in (('3', True, False), ('4', True, True), ('1', False, False), ('3', True, False)):
        Select(d.find_element(By.ID, 'job_units')).select_by_value(units)
        b.check(d.find_element(By.ID, 'job_time_at').is_displayed() == at and
                d.find_element(By.ID, 'job_day_on').is_displayed() == on, 'the fields shown for units ' + units)
        if units == '4':
            b.shot('periodic_job_weekly')

    # Values that make no schedule are refused with the field's name, and
    # nothing is stored.
    for value, units, time, said in (
            ('1', '3', '9:30', 'At: give the time of the day as HH:MM, from 00:00 to 23:59.'),
            ('-3', '1', '02:00', 'Execute Job Every: the value must be a whole number from 1 to 9999.'),
            ('0', '2', '02:00', 'Execute Job Every: the value must be a whole number from 1 to 9999.'),
            ('1', '3', '25:99', 'At: 25:99 is not a time of the day; set one from 00:00 to 23:59.'),
            # Typed one digit past the field: refused whole, never cut to 21:30.
            ('1', '3', '21:305', 'At: 21:305 is not a time of the day; set one from 00:00 to 23:59.')):
        b.open('add_job?sid=' + sid)
        _fill_job(b, 'Nightly', value, units, time, [data])
        _submit(b)
        b.wait_text(said)
        # The form comes back as typed: only the wrong field to mend.
        kept = [('job_name', 'Nightly'), ('job_value', value)] + ([('job_time', time)] if units in '34' else [])
        for name, typed in kept:
            shown = d.find_element(By.NAME, name).get_attribute('value')
            b.check(shown == typed, 'the refused form keeps %s %r, not %r' % (name, typed, shown))
        if time == '25:99':
            b.shot('periodic_job_refused_time')
    b.open('periodic_jobs?sid=' + sid)
    b.wait_text('No periodic jobs configured.')

    b.open('add_job?sid=' + sid)
    _fill_job(b, 'Nightly', '1', '3', '09:30', [data])
    b.shot('periodic_job_form')
    _submit(b)
    b.wait_url('periodic_jobs?')
    b.wait(lambda d: _job_row(b, 'Nightly'), 'the new job in the list')
    status = _job_status(b, 'Nightly')
    b.check(re.match(r'^\d{4}-\d\d-\d\d 09:30$', status or '') is not None, 'the next start is shown: %r' % status)
    feed = b.feed('get_jobs_status?sid=' + sid)
    items = feed.findall('job')
    b.check(len(items) == 1 and items[0].text == status, 'the feed gives the status the row shows')

    # A job with markup in its name shows it as text, everywhere.
    d.find_element(By.CSS_SELECTOR, "input[value='Add']").click()
    _fill_job(b, ODD, '2', '3', '00:00', [odd])
    _submit(b)
    b.wait(lambda d: _job_row(b, ODD), 'the odd job in the list')
    raw = b.fetch('periodic_jobs?sid=' + sid)['text']
    b.check('<b>&' not in raw and '&lt;b&gt;&amp;' in raw, 'the list writes the name as entities')
    b.feed('get_jobs_status?sid=' + sid)
    b.shot('periodic_jobs')

    # Disabling is a plain link: without its token nothing changes.
    disable = _job_row(b, 'Nightly').find_element(By.LINK_TEXT, 'Disable').get_attribute('href')
    b.check('&token=' in disable, 'the Disable link carries the token')
    d.get(re.sub(r'&token=[0-9a-f]+', '', disable))
    b.wait_text('Cannot access the security token.')
    statuses = [item.text for item in b.feed('get_jobs_status?sid=' + sid).findall('job')]
    b.check('Disabled' not in statuses, 'the job stays enabled: %r' % statuses)

    # With it the job is disabled, and the open list follows the feed.
    b.open('periodic_jobs?sid=' + sid)
    b.wait(lambda d: _job_row(b, 'Nightly'), 'the list')
    d.execute_script('window.qvSamePage = 1;')
    answer = b.fetch(disable)
    b.check(answer['status'] == 200, 'the Disable link answers')
    b.wait(lambda d: _job_status(b, 'Nightly') == 'Disabled', 'the status cell to show Disabled')
    b.check(d.execute_script('return window.qvSamePage === 1;'), 'the cell changed in place, not by a reload')

    # Deleting asks first.
    _job_row(b, ODD).find_element(By.LINK_TEXT, 'Delete').click()
    b.wait_text('Are you sure you want to delete the periodic job?')
    b.check(ODD + ' - periodic job will be deleted.' in b.text(), 'the question names the job as written')
    b.shot('delete_job')
    d.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
    b.wait_url('periodic_jobs?')
    b.wait(lambda d: len(_job_rows(b)) == 1 and _job_row(b, 'Nightly'), 'only Nightly left')


def _cell_after(b, label):
    """The cell after the one that reads label, in the page's tables."""
    for row in b.driver.find_elements(By.CSS_SELECTOR, 'table.about_data tr'):
        cells = row.find_elements(By.TAG_NAME, 'td')
        if len(cells) == 2 and cells[0].text == label:
            return cells[1]
    raise browser.CaseFailed('no row ' + label)


def _console_rows(b):
    return b.driver.find_elements(By.CSS_SELECTOR, 'table.messages tr')


def case_tools(b):
    d = b.driver
    # A name with markup reaches the message log through a failed login.
    b.login('<script>document.title="owned"</script>', 'not a password')
    b.wait_text('The specified user name and/or password is incorrect.')
    b.login_admin()
    sid = b.sid()

    d.find_element(By.LINK_TEXT, 'Help').click()
    b.wait_text('Quorvella Server Online Help')
    counts = [len(column.find_elements(By.TAG_NAME, 'li')) for column in d.find_elements(By.CSS_SELECTOR, 'ul.help')]
    b.check(counts == [4, 3], 'four topics, then three: %r' % counts)
    links = [a.get_attribute('href') for a in d.find_elements(By.CSS_SELECTOR, 'ul.help a')]
    b.check(links[:1] == ['http://help.example/docs/server_overview.html'], 'the first topic: %r' % links[:1])
    b.check(links[-1:] == ['http://help.example/docs/server_update.html'], 'the last topic: %r' % links[-1:])
    bullets = d.execute_script("return Array.prototype.map.call(document.querySelectorAll('ul.help img'),"
                               " function (i) { return i.naturalWidth; });")
    b.check(bullets == [16] * 7, 'every bullet is drawn: %r' % bullets)
    b.shot('help')

    d.find_element(By.LINK_TEXT, 'About').click()
    b.wait_text('About Quorvella')
    product = _cell_after(b, 'Product:').text
    b.check(re.match(r'^Quorvella v18\.4\.12\+\d+$', product) is not None, 'the product, version and build: %r' % product)
    b.check(_cell_after(b, 'Build OS:').text.startswith('Linux (64-Bit) ('), 'the build system')
    b.check(re.match(r'^\d+\.\d\d [KMG]B$', _cell_after(b, 'Memory Usage:').text) is not None, 'a memory size')
    b.check('Web Site:' in b.text(), 'without a vendor the web site')
    b.shot('about')

    d.find_element(By.CSS_SELECTOR, "input[value='Set OEM Info']").click()
    b.wait(lambda d: d.find_elements(By.NAME, 'oem_vendor_name'), 'the OEM form')
    for name, text in (('oem_vendor_name', ODD), ('oem_vendor_url', 'javascript:alert(1)'),
                       ('oem_product_url', 'https://example.org/help')):
        d.find_element(By.NAME, name).send_keys(text)
    b.shot('oem')
    _submit(b)
    b.wait_text('Vendor:')
    vendor = _cell_after(b, 'Vendor:')
    b.check(vendor.text == ODD and not vendor.find_elements(By.TAG_NAME, 'a'),
            'a vendor address that is no web address is no link: ' + vendor.text)
    help_link = d.find_element(By.LINK_TEXT, 'Help').get_attribute('href')
    b.check(help_link == 'https://example.org/help', 'the header Help goes to the OEM product page: ' + help_link)

    b.open('message_console?sid=' + sid)
    b.wait_text('Quorvella Message Console')
    rows = _console_rows(b)
    b.check(len(rows) >= 2 and rows[0].get_attribute('class') == 'fr', 'the log newest first')
    refused = [row for row in rows if 'document.title="owned"' in row.text]
    b.check(len(refused) == 1 and 'warning_16px.png' in refused[0].get_attribute('innerHTML'),
            'the refused login shows as text with the warning icon')
    b.check(d.title == 'Message Console', 'no script of the log ran')
    b.shot('console')

    b.open('clear_message_log?sid=' + sid)
    b.wait_text('Cannot access the security token.')
    b.open('message_console?sid=' + sid)
    b.wait_text('Quorvella Message Console')
    b.check(len(_console_rows(b)) == len(rows), 'the log stays without the token')
    d.find_element(By.CSS_SELECTOR, "input[value='Clear']").click()
    b.wait_text('Quorvella Status')
    b.open('message_console?sid=' + sid)
    b.wait_text('Quorvella Message Console')
    rows = _console_rows(b)
    cells = rows[0].find_elements(By.TAG_NAME, 'td') if len(rows) == 1 else []
    b.check(len(cells) == 4 and cells[3].text == 'Clear server message log' and
            rows[0].get_attribute('class') == 'qvr', 'one message left: the clearing')
    b.shot('console_cleared')

    d.find_element(By.CSS_SELECTOR, "input[value='Save']").click()
    b.wait_text('Download the message log file:')
    link = d.find_element(By.LINK_TEXT, 'quorvella_message_log.txt')
    b.check(link.get_attribute('href').endswith('/resources/quorvella_message_log.txt'), 'the download link')
    saved = b.fetch('resources/quorvella_message_log.txt')
    b.check(saved['status'] == 200 and 'Info Clear server message log' in saved['text'],
            'the saved log: %r' % saved['text'][:200])


def case_fresh_help(b):
    """A fresh server names no web server for its help pages: the topics are
    listed without links that lead nowhere, the page says where to set the
    server, and once it is set there the links follow it."""
    d = b.driver
    b.login_admin()
    d.find_element(By.LINK_TEXT, 'Help').click()
    b.wait_text('Quorvella Server Online Help')
    topics = [li.text for li in d.find_elements(By.CSS_SELECTOR, 'ul.help li')]
    b.check(len(topics) == 7 and topics[0] == 'Quorvella Server Overview', 'the seven topics: %r' % topics)
    b.check(not d.find_elements(By.CSS_SELECTOR, 'ul.help a'), 'no topic is a link')
    b.check('The web server of the help pages is not set' in b.text(), 'the page says the server is not set')
    b.shot('help-fresh')
    d.find_element(By.LINK_TEXT, 'Set OEM Info').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'help_server_name'), 'the OEM form with the help server')
    d.find_element(By.NAME, 'help_server_name').send_keys('help.example')
    d.find_element(By.NAME, 'help_directory').send_keys('docs')
    b.shot('oem-help')
    _submit(b)
    b.wait_text('About Quorvella')
    d.find_element(By.LINK_TEXT, 'Help').click()
    b.wait_text('Quorvella Server Online Help')
    links = [a.get_attribute('href') for a in d.find_elements(By.CSS_SELECTOR, 'ul.help a')]
    b.check(len(links) == 7 and links[0] == 'http://help.example/docs/server_overview.html',
            'the links follow the server set: %r' % links[:1])
    b.check('is not set' not in b.text(), 'no note once it is set')


def _fits(b, what):
    """Nothing of the page sticks out of the window sideways."""
    wide = b.driver.execute_script('return [document.documentElement.scrollWidth, window.innerWidth];')
    b.check(wide[0] <= wide[1], '%s fits the window: %r' % (what, wide))


def case_long_names(b):
    d = b.driver
    product = b.info['product']
    admin = b.info['admin']
    # The login form names the product over its fields.
    b.open('')
    b.wait(lambda d: d.find_elements(By.NAME, 'username'), 'the login form')
    _fits(b, 'the login form')
    b.shot('long_names_login')
    b.login(admin['user'], admin['password'])
    b.wait(lambda d: d.find_elements(By.LINK_TEXT, 'Logout'), 'the status page')
    sid = b.sid()
    for page, shown in (('status?sid=' + sid, None), ('add_job?sid=' + sid, 'Add Periodic Job'),
                        ('about?sid=' + sid, None), ('settings?sid=' + sid, 'About ' + product)):
        b.open(page)
        b.wait(lambda d: d.find_elements(By.LINK_TEXT, 'Logout'), page)
        if shown:
            b.wait_text(shown)
        logout = d.find_element(By.LINK_TEXT, 'Logout')
        right = d.execute_script('var r = arguments[0].getBoundingClientRect(); return [r.right, window.innerWidth];',
                                 logout)
        b.check(logout.is_displayed() and right[0] <= right[1], 'Logout in view on %s: %r' % (page, right))
        name = d.find_element(By.CSS_SELECTOR, '#header .header_product')
        b.check(name.get_attribute('title') == product, 'the whole product name in its tooltip')
        _fits(b, page)
        b.shot('long_names_' + page.split('?')[0])
    # The job form's commands: cut short, whole in their tooltips, and
    # still chosen by their boxes.
    b.open('add_job?sid=' + sid)
    b.wait_text('Add Periodic Job')
    items = d.find_elements(By.CSS_SELECTOR, 'ul.job_commands li')
    long_ones = [li for li in items if len(li.get_attribute('title').encode()) == 259]
    b.check(len(long_ones) == 2, 'both long commands listed with their whole names: %d' % len(long_ones))
    for li in long_ones:
        b.check(li.size['width'] <= 500, 'a long command name is cut short: %r' % li.size)
        box = li.find_element(By.NAME, 'job_commands')
        b.check(box.is_displayed(), 'its box in view')
