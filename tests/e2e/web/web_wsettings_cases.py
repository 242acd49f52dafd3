"""Browser cases of the settings pages: the e-mail server and its test, the
SQL database and its test, and a configuration backup restored across a
restart of the server. Run through browser.py ("web_wsettings_cases:NAME").
"""

import os
import re
import stat

from selenium.webdriver.common.by import By

import browser
from browser import CaseFailed


def open_settings(b, sid):
    b.open('settings?sid=' + sid)
    b.wait_text('Quorvella Settings')


def settings_link(b, text):
    b.driver.find_element(By.LINK_TEXT, text).click()


def fill(b, name, value):
    field = b.driver.find_element(By.NAME, name)
    field.clear()
    field.send_keys(value)


def tick(b, name, on):
    box = b.driver.find_element(By.NAME, name)
    if box.is_selected() != on:
        box.click()


def click(b, value):
    b.driver.find_element(By.CSS_SELECTOR, "input[value='%s']" % value).click()


def no_secret(b, secret, where):
    b.check(secret not in b.driver.page_source, 'the stored password is not in the source of ' + where)


def smtp_form(b, sid, port, secret):
    open_settings(b, sid)
    settings_link(b, 'Configure E-Mail Server')
    b.wait_text('Setup SMTP E-Mail Server')
    no_secret(b, secret, 'the SMTP form')
    tick(b, 'smtp_enable', True)
    fill(b, 'smtp_server', '127.0.0.1')
    fill(b, 'smtp_port', str(port))


def case_smtp(b):
    smtp = b.info['smtp']
    secret = smtp['password']
    b.login_admin()
    sid = b.sid()
    open_settings(b, sid)
    b.shot('settings')
    settings_link(b, 'Advanced Server Options')
    b.wait_text('Keep Last Database Reports:')
    b.shot('server_options')
    open_settings(b, sid)
    settings_link(b, 'Configure Server Ports')
    b.wait_text('Web Access Port:')
    # The server was started with its ports on the command line: the page
    # says which are in use and that they win over the saved ones.
    web_port = b.info['url'].rstrip('/').rsplit(':', 1)[1]
    b.wait_text('web access port %s (-web_access_port)' % web_port)
    b.wait_text('The command line overrides the ports saved here')
    b.shot('setup_ports')

    smtp_form(b, sid, smtp['port'], secret)
    tick(b, 'smtp_login', True)
    fill(b, 'smtp_user', smtp['user'])
    fill(b, 'smtp_password', secret)
    tick(b, 'smtp_secure_connect', False)
    fill(b, 'smtp_email_address', 'qv@qv.test')
    b.shot('setup_smtp')
    click(b, 'Save')
    b.wait_text('Would you like to test the SMTP server now?')
    no_secret(b, secret, 'the test question')
    click(b, 'Yes')
    b.wait_text('Successfully connected to the specified SMTP server.')
    no_secret(b, secret, 'the test answer')
    b.shot('test_smtp')

    # The form again: the password field is empty. Left so, it keeps the
    # stored one only for the same server: saved with another port, the
    # stored password is cleared, the page says so, and the test fails.
    smtp_form(b, sid, smtp['closed'], secret)
    b.check(b.driver.find_element(By.NAME, 'smtp_password').get_attribute('value') == '',
            'the password field is empty')
    b.check(b.driver.find_element(By.NAME, 'smtp_user').get_attribute('value') == smtp['user'],
            'the user name is shown')
    click(b, 'Save')
    b.wait_text('The stored SMTP password is cleared')
    b.wait_text('Would you like to test the SMTP server now?')
    click(b, 'Yes')
    # Said with why: nothing answers on that port.
    b.wait_text('The test of the specified SMTP server failed: ')
    b.wait_text("Couldn't connect to server")
    no_secret(b, secret, 'the failed test')
    b.driver.find_element(By.CSS_SELECTOR, "input[value='Close']").click()
    b.wait_text('Quorvella Settings')

    # Back on its port with the password given again, it works.
    smtp_form(b, sid, smtp['port'], secret)
    fill(b, 'smtp_password', secret)
    click(b, 'Save')
    b.wait_text('Would you like to test the SMTP server now?')
    click(b, 'Yes')
    b.wait_text('Successfully connected to the specified SMTP server.')


def case_numbers(b):
    """Each numeric field of the settings pages: a value that is no number,
    or out of its range, is refused by its name and range, no restart is
    offered, and the saved value stays."""
    b.login_admin()
    sid = b.sid()
    ports = ('Configure Server Ports', 'Web Access Port:')
    options = ('Advanced Server Options', 'Keep Last Database Reports:')
    control = 'Server Control Port: the port must be a number from 1 to 65535.'
    counts = 'must be a whole number from 0 to 1,000,000 (0 or an empty field is saved as 100, the default).'
    rows = [
        (ports, 'control_port', 'abc', control),
        (ports, 'control_port', '0', control),
        (ports, 'control_port', '70000', control),
        (ports, 'web_access_port', '-1', 'Web Access Port: the port must be a number from 1 to 65535.'),
        (options, 'max_report_files', '12x', 'Keep Last Report Files ' + counts),
        (options, 'max_database_reports', '1000001',
         'Keep Last Database Reports must be a whole number from 0 to 1,000,000 (0 keeps every report: no '
         'trimming).'),
    ]
    open_settings(b, sid)
    settings_link(b, ports[0])
    b.wait_text(ports[1])
    saved = b.driver.find_element(By.NAME, 'control_port').get_attribute('value')
    for (link, marker), field, value, refusal in rows:
        open_settings(b, sid)
        settings_link(b, link)
        b.wait_text(marker)
        fill(b, field, value)
        click(b, 'Save')
        b.wait_text(refusal)
        b.check('should be restarted' not in b.driver.page_source, '%s %r offers no restart' % (field, value))
        if field == 'control_port' and value == '70000':
            b.check(b.driver.find_element(By.NAME, 'control_port').get_attribute('value') == value,
                    'the refused form shows the port as typed')
            b.shot('refused_port')
    open_settings(b, sid)
    settings_link(b, ports[0])
    b.wait_text(ports[1])
    b.check(b.driver.find_element(By.NAME, 'control_port').get_attribute('value') == saved,
            'the saved control port stays ' + saved)

    # The mail server's port alike, and a port in range is taken.
    smtp_form(b, sid, 70000, 'no stored secret')
    click(b, 'Save')
    b.wait_text('SMTP server port: the port must be a number from 1 to 65535.')
    open_settings(b, sid)
    settings_link(b, ports[0])
    b.wait_text(ports[1])
    fill(b, 'control_port', '4465')
    click(b, 'Save')
    b.wait_text('should be restarted')


def odbc_form(b, sid, source, user='reporter', password='any password'):
    open_settings(b, sid)
    settings_link(b, 'Configure SQL Database')
    b.wait_text('Setup ODBC Database Interface')
    tick(b, 'odbc_enable', True)
    fill(b, 'odbc_data_source', source)
    fill(b, 'odbc_user', user)
    fill(b, 'odbc_password', password)


def odbc_test(b, sid, source, user='reporter', password='any password'):
    odbc_form(b, sid, source, user, password)
    b.shot('setup_odbc')
    click(b, 'Save')
    b.wait_text('Would you like to test the ODBC database interface now?')
    click(b, 'Yes')
    b.wait(lambda d: 'to the specified ODBC data source.' in b.text(), 'the ODBC test')


def case_odbc(b):
    odbc = b.info['odbc']
    b.login_admin()
    sid = b.sid()
    odbc_test(b, sid, odbc['source'])
    b.check('Successfully connected to the specified ODBC data source.' in b.text(),
            'the SQLite data source connects: ' + b.text())
    no_secret(b, 'any password', 'the ODBC test')
    b.shot('test_odbc')

    odbc_test(b, sid, odbc['unknown'])
    source = b.driver.page_source
    b.check('Unable to connect to the specified ODBC data source.<br>' in source,
            'an unknown source fails with the driver text below')
    box = b.driver.find_element(By.CLASS_NAME, 'error_message')
    b.check(len(box.text.split('\n')) >= 2 and len(box.text.split('\n')[1]) > 0,
            "the driver's text is shown: " + box.text)
    b.shot('test_odbc_failed')

    # The driver manager's text names the missing driver: shown as written.
    odbc_test(b, sid, odbc['broken'])
    source = b.driver.page_source
    box = b.driver.find_element(By.CLASS_NAME, 'error_message')
    b.check('<b>driver.so' in box.text, "the driver's text shows as written: " + box.text)
    b.check('&lt;b&gt;driver.so' in source and '<b>driver.so' not in source, "the driver's text is escaped")

    # The source scripts/install-deps registers takes no login: it is chosen
    # without a user name or a password, and its test connects and makes the
    # database in the server's data folder.
    odbc_test(b, sid, odbc['checkout'], '', '')
    b.check('Successfully connected to the specified ODBC data source.' in b.text(),
            'the SQLite data source connects without a login: ' + b.text())
    b.check(os.path.exists(odbc['checkout_db']), 'the database is made in the data folder')
    b.shot('test_odbc_no_login')

    # A database in a folder never made: the test names the folder.
    odbc_test(b, sid, odbc['no_folder'])
    box = b.driver.find_element(By.CLASS_NAME, 'error_message')
    b.check('the folder ' + odbc['no_folder_path'] + ' of the database file' in box.text,
            'the failed test names the folder: ' + box.text)
    b.shot('test_odbc_no_folder')

    # Without a user name it is refused at once, for the same reason.
    odbc_form(b, sid, odbc['no_folder'], '', '')
    click(b, 'Save')
    # The cause comes first: the folder, not a missing user name.
    b.wait_text('Cannot connect to the ODBC data source QvWebNoFolder: ')
    b.check('ODBC User name is missing' not in b.text(), 'no user name is blamed: ' + b.text())
    b.shot('setup_odbc_refused')
    b.check(odbc['no_folder_path'] in b.text(), 'the refusal names the folder: ' + b.text())


def fits_its_box(b, cls):
    box = b.driver.find_element(By.CLASS_NAME, cls)
    return b.driver.execute_script('return arguments[0].scrollWidth <= arguments[0].clientWidth;', box)


def case_odbc_name_too_long(b):
    b.login_admin()
    sid = b.sid()
    # ODBC's limit is 32 bytes: a longer name is said to be too long, without
    # the login hint, and the text stays inside its box.
    for name in ('L' * 33, 'L' * 259):
        odbc_form(b, sid, name)
        click(b, 'Save')
        b.wait_text('ODBC Data source is too long: at most 32 bytes')
        # The refusal itself (the form kept below it has its own note).
        refusal = b.driver.find_element(By.CLASS_NAME, 'error_message').text
        b.check('login' not in refusal, 'no login hint: ' + refusal)
        b.check(fits_its_box(b, 'error_message'), 'the refusal stays inside its box')
    b.shot('setup_odbc_name_too_long')


def case_keep_every_database_report(b):
    """0 in "Keep Last Database Reports" is saved as 0, no trimming, as the
    form's note says; the form shows it again."""
    b.login_admin()
    sid = b.sid()
    open_settings(b, sid)
    settings_link(b, 'Advanced Server Options')
    b.wait_text('Keep Last Database Reports:')
    b.check('Database reports: 0 keeps every report (no trimming)' in b.text(), 'the note says what 0 means')
    fill(b, 'max_database_reports', '0')
    click(b, 'Save')
    b.wait_text('should be restarted')
    open_settings(b, sid)
    settings_link(b, 'Advanced Server Options')
    b.wait_text('Keep Last Database Reports:')
    shown = b.driver.find_element(By.NAME, 'max_database_reports').get_attribute('value')
    b.check(shown == '0', 'the form shows 0 again, not ' + shown)
    b.shot('server_options_keep_all')


def server_options_form(b, sid, folder):
    open_settings(b, sid)
    settings_link(b, 'Advanced Server Options')
    b.wait_text('Keep Last Database Reports:')
    fill(b, 'reports_dir', folder)
    field = b.driver.find_element(By.NAME, 'reports_dir')
    b.check(field.get_attribute('value') == folder, 'the field keeps all %d characters typed' % len(folder))
    # Room for a path to be read: some forty characters at least.
    shown = b.driver.execute_script(
        "const f = arguments[0], c = document.createElement('canvas').getContext('2d');"
        "c.font = getComputedStyle(f).font; return f.clientWidth / c.measureText('m').width;", field)
    b.check(shown >= 30, 'the reports folder field shows some 30 characters or more: %.1f' % shown)


def case_deep_reports(b):
    deep = b.info['deep']
    b.login_admin()
    sid = b.sid()
    # A folder the store could make no file in: refused when saved, with the
    # reason, inside its box; nothing is saved.
    server_options_form(b, sid, deep['refused'])
    click(b, 'Save')
    b.wait_text('The reports directory cannot be used:')
    b.check('a path would pass the system' in b.text(), 'the reason is given: ' + b.text()[:300])
    b.check(fits_its_box(b, 'error_message'), 'the refusal stays inside its box')
    b.shot('server_options_refused')
    # A deep folder the system takes: saved whole, shown whole.
    server_options_form(b, sid, deep['taken'])
    click(b, 'Save')
    b.wait_text('should be restarted.')
    open_settings(b, sid)
    settings_link(b, 'Advanced Server Options')
    b.wait_text('Keep Last Database Reports:')
    shown = b.driver.find_element(By.NAME, 'reports_dir').get_attribute('value')
    b.check(shown == deep['taken'], 'the folder is shown whole (%d characters)' % len(shown))
    b.shot('server_options_deep')


def wait_file(b, name):
    path = os.path.join(b.info['work'], name)
    b.wait(lambda d: os.path.exists(path), 'the file ' + name)
    with open(path, encoding='utf-8') as file:
        if file.read() != '1':
            raise CaseFailed('the test reports a failure at ' + name)


def case_restore(b):
    restore = b.info['restore']
    data = b.info['commands']['data']
    b.login_admin()
    sid = b.sid()
    open_settings(b, sid)
    b.driver.find_element(By.LINK_TEXT, 'Backup').click()
    b.wait_text('Download Backup File:')
    link = b.driver.find_element(By.PARTIAL_LINK_TEXT, 'quorvella_backup_')
    name = link.text
    b.check(link.get_attribute('href').endswith('/resources/' + name), 'the link names the file')
    b.check(re.fullmatch(r'quorvella_backup_[0-9]{8}_[0-9a-f]{16}\.qvx', name) is not None,
            'the file is named by the date and the session: ' + name)
    b.shot('backup')
    answer = b.fetch('resources/' + name)
    b.check(answer['status'] == 200, 'the backup downloads')
    path = os.path.join(restore['downloads'], name)
    b.check(stat.S_IMODE(os.stat(path).st_mode) == 0o600, 'the backup is written 0600')
    with open(path, 'rb') as file:
        b.check(restore['secret'].encode() not in file.read(), 'no password in the backup')
    with open(os.path.join(b.info['work'], 'backup-taken'), 'w') as file:
        file.write('1')
    wait_file(b, 'command-deleted')

    b.open('status?sid=' + sid)
    b.wait_text('Quorvella Status')
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, "tr[cid='%d']" % data['id']), 'the command is gone')
    open_settings(b, sid)
    b.driver.find_element(By.LINK_TEXT, 'Restore').click()
    b.wait_text('Backup File:')
    b.driver.find_element(By.NAME, 'backup_file').send_keys(path)
    b.shot('restore')
    click(b, 'Restore')
    b.wait_text('should be restarted.')
    b.shot('restart')
    click(b, 'Yes')
    wait_file(b, 'server-restarted')

    # The same session, on the restarted server.
    b.open('status?sid=' + sid)
    b.wait_text('Quorvella Status')
    row = b.command_row(data['id'])
    b.check('Data' in row.text, 'the restored command is listed: ' + row.text)


def case_login(b):
    login = b.info['new_login']
    b.login_admin()
    old_sid = b.sid()
    open_settings(b, old_sid)
    settings_link(b, 'Configure Server Login')
    b.wait_text('User Name:')
    fill(b, 'username', login['user'])
    fill(b, 'password', login['password'])
    fill(b, 'cpassword', login['password'] + 'x')
    click(b, 'Save')
    b.wait_text('The specified passwords do not match.')

    open_settings(b, old_sid)
    settings_link(b, 'Configure Server Login')
    b.wait_text('User Name:')
    shown = b.driver.find_element(By.NAME, 'username').get_attribute('value')
    b.check(shown == b.info['admin']['user'], 'the form shows the login name, not %r' % shown)
    fill(b, 'username', login['user'])
    fill(b, 'password', login['password'])
    fill(b, 'cpassword', login['password'])
    b.shot('setup_login')
    click(b, 'Save')
    b.wait_text('Quorvella Settings')
    # A name that mixes scripts is marked wherever it is shown.
    marked = login['user'] + ' [mixed scripts: Latin, Cyrillic]'
    b.wait_text('The server login was saved: user name ' + marked + ' and its new password.')
    b.shot('setup_login_saved')
    new_sid = b.sid()
    settings_link(b, 'Configure Server Login')
    b.wait_text('User Name:')
    b.check(b.driver.find_element(By.NAME, 'username').get_attribute('value') == login['user'],
            'the form shows the new name')
    mark = b.driver.find_elements(By.CLASS_NAME, 'name_mark')
    b.check(len(mark) == 1 and mark[0].text == '[mixed scripts: Latin, Cyrillic]', 'the form marks the name')
    b.shot('setup_login_marked')
    b.check(new_sid != old_sid, 'the session goes on under a new id')
    b.open('status?sid=' + old_sid)
    b.wait_text('Session ID is invalid.')
    b.open('status?sid=' + new_sid)
    b.wait_text('Quorvella Status')
    b.driver.find_element(By.LINK_TEXT, 'Logout').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login page')
    b.login(b.info['admin']['user'], b.info['admin']['password'])
    b.wait_text('The specified user name and/or password is incorrect.')
    b.login(login['user'], login['password'])
    b.wait_text('Quorvella Status')
