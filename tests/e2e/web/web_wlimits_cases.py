"""Browser cases of the values' limits: no field of a page cuts what is typed
or pasted, the server refuses a longer value by the field's name and gives
the form back as it was typed, and a value at its limit is kept whole. Run
through browser.py ("web_wlimits_cases:NAME").
"""

from selenium.webdriver.common.by import By

import browser

EURO = '\u20ac'  # three bytes in UTF-8


def field(b, name):
    return b.driver.find_element(By.NAME, name)


def paste(b, name, text):
    """Puts text into the field as a paste does: an edit of the user's,
    which a field's own length would cut."""
    element = field(b, name)
    element.clear()
    b.driver.execute_script(
        "arguments[0].focus(); arguments[0].select(); document.execCommand('insertText', false, arguments[1]);",
        element, text)


def typed(b, name, text):
    element = field(b, name)
    element.clear()
    element.send_keys(text)


def value(b, name):
    return field(b, name).get_attribute('value')


def whole(b, name, text, where):
    shown = value(b, name)
    b.check(shown == text, '%s keeps all %d characters of %s (it has %d)' % (where, len(text), name, len(shown)))


def save(b):
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()


def open_form(b, sid, page, caption):
    b.open(page + '?sid=' + sid)
    b.wait_text(caption)


def case_limits(b):
    b.login_admin()
    sid = b.sid()

    # E-mail: a host typed and a user pasted one byte over are refused by
    # name, the form back as typed; at the limit they are saved.
    open_form(b, sid, 'setup_smtp', 'Setup SMTP E-Mail Server')
    if not field(b, 'smtp_enable').is_selected():
        field(b, 'smtp_enable').click()
    over, limit = 'h' * 260, 'h' * 259
    typed(b, 'smtp_server', over)
    whole(b, 'smtp_server', over, 'the SMTP host field as typed')
    save(b)
    b.wait_text('The SMTP server host name is too long: at most 259 bytes.')
    whole(b, 'smtp_server', over, 'the refused SMTP form')
    b.shot('limits_smtp_refused')
    paste(b, 'smtp_server', limit)
    paste(b, 'smtp_user', 'u' * 260)
    whole(b, 'smtp_user', 'u' * 260, 'the SMTP user field as pasted')
    save(b)
    b.wait_text('The SMTP user name is too long: at most 259 bytes.')
    whole(b, 'smtp_server', limit, 'the refused SMTP form')
    whole(b, 'smtp_user', 'u' * 260, 'the refused SMTP form')
    paste(b, 'smtp_user', 'u' * 259)
    paste(b, 'smtp_password', 'p' * 260)
    save(b)
    b.wait_text('The SMTP user password is too long: at most 259 bytes.')
    b.check(value(b, 'smtp_password') == '', 'a refused form never sends a password back')
    paste(b, 'smtp_password', 'p' * 259)
    paste(b, 'smtp_email_address', 'reports@' + 'e' * 251)
    save(b)
    b.wait_text('SMTP Server Configuration Updated')

    # Database: the user name and password one byte over, by name.
    open_form(b, sid, 'setup_odbc', 'Setup ODBC Database Interface')
    paste(b, 'odbc_data_source', 'QvLimits')
    paste(b, 'odbc_user', 'o' * 260)
    paste(b, 'odbc_password', 'any')
    save(b)
    b.wait_text('ODBC User name is too long: at most 259 bytes.')
    whole(b, 'odbc_user', 'o' * 260, 'the refused ODBC form')
    whole(b, 'odbc_data_source', 'QvLimits', 'the refused ODBC form')
    b.shot('limits_odbc_refused')
    paste(b, 'odbc_user', 'o' * 259)
    paste(b, 'odbc_password', 'q' * 260)
    save(b)
    b.wait_text('ODBC Password is too long: at most 259 bytes.')

    # A periodic job's name.
    open_form(b, sid, 'add_job', 'Add Periodic Job')
    paste(b, 'job_name', 'j' * 260)
    whole(b, 'job_name', 'j' * 260, 'the job name field as pasted')
    save(b)
    b.wait_text('Periodic job name is too long: at most 259 bytes.')
    whole(b, 'job_name', 'j' * 260, 'the refused job form')
    b.shot('limits_job_refused')

    # Analyze: 9,000 letters of three bytes reach the server (no 413) and
    # come back whole; a list one character over its limit, or far over the
    # form's bound, is refused by name.
    letters = EURO * 9000
    for text, answer in ((letters, 'The specified directory does not exist'),
                         ('a' * 32768, 'Directories or Network Shares is too long: at most 32,767 characters '
                                       '(this list has 32,768).'),
                         (EURO * 200000, 'Directories or Network Shares is too long: at most 32,767 characters')):
        open_form(b, sid, 'analyze', 'Analyze Disk Space Usage')
        b.driver.execute_script("document.getElementById('analyze_locations_mode').value = '1';"
                                "analyzeLocationsModeChanged();")
        paste(b, 'analyze_locations_value', text)
        b.check(len(value(b, 'analyze_locations_value')) == len(text), 'the list field keeps %d characters' % len(text))
        b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Analyze']").click()
        b.wait_text(answer)
        b.check('413' not in b.text(), 'no HTTP error page')
        if len(text) <= 32768:
            whole(b, 'analyze_locations_value', text, 'the refused Analyze form')
    b.shot('limits_analyze_refused')

    # The default account: one character over is refused by name, the name
    # kept; 4,095 letters of three bytes, pasted, are saved and log in.
    password = b.info['password']
    open_form(b, sid, 'setup_login', 'Setup User Name and Password')
    paste(b, 'password', 'x' * 4096)
    paste(b, 'cpassword', 'x' * 4096)
    save(b)
    b.wait_text('The password is too long: at most 4,095 characters.')
    whole(b, 'username', b.info['admin']['user'], 'the refused login form')
    b.shot('limits_login_refused')
    paste(b, 'password', password)
    paste(b, 'cpassword', password)
    whole(b, 'password', password, 'the password field as pasted')
    save(b)
    b.wait_text('The server login was saved')
    b.driver.find_element(By.LINK_TEXT, 'Logout').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login page')
    b.open('')
    b.wait(lambda d: d.find_elements(By.NAME, 'username'), 'the login form')
    paste(b, 'username', b.info['admin']['user'])
    paste(b, 'password', password)
    whole(b, 'password', password, 'the login field as pasted')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Login']").click()
    b.wait_text('Quorvella Status')
