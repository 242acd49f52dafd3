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


SMILE = '\U0001F600'  # four bytes in UTF-8


def set_by_script(b, name, text):
    """Puts text into the field past anything the page would let through."""
    b.driver.execute_script("arguments[0].value = arguments[1];", field(b, name), text)


def submit(b, label):
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='%s']" % label).click()


def select_value(b, element_id, value):
    b.driver.execute_script(
        "var s = document.getElementById(arguments[0]); s.value = arguments[1];"
        "s.dispatchEvent(new Event('change'));", element_id, value)


def run_command(b, sid, command_id, files, what):
    b.open('status?sid=' + sid)
    b.wait(lambda d: d.find_elements(By.ID, 'ctrl_%d' % command_id), 'the status page')
    b.driver.find_element(By.ID, 'ctrl_%d' % command_id).click()
    b.wait_url('command?')
    b.wait(lambda d: d.find_element(By.ID, 'status_name').text == 'Completed', what + ' to complete')
    counted = b.driver.find_element(By.ID, 'status_files').text
    b.check(counted == str(files), '%s counts %d files, not %s' % (what, files, counted))


def case_command_doors(b):
    """The command's pages take a value whole to its record's limit or
    refuse it by name: a path of 300 characters typed or pasted is the
    folder analysed or excluded, not its parent."""
    info = b.info['limits']
    deep, deep_id, excl_id = info['deep'], info['deep_id'], info['excl_id']
    b.login_admin()
    sid = b.sid()
    ids = '?sid=%s&cid=%d' % (sid, deep_id)

    # Input directory: typed whole; past a path's limit by script or by a
    # paste of letters of three bytes, refused by name.
    b.open('command_add_dir' + ids)
    b.wait_text('Add Input Directory')
    typed(b, 'input_dir', deep)
    whole(b, 'input_dir', deep, 'the input field as typed')
    submit(b, 'Add')
    b.wait_url('edit_command?')
    for text in ('p' * 4096, '/' + EURO * 1365):
        b.open('command_edit_dir' + ids + '&did=0')
        b.wait_text('Edit Input Directory')
        whole(b, 'input_dir', deep, 'the edit form')
        if text[0] == 'p':
            set_by_script(b, 'input_dir', text)
        else:
            paste(b, 'input_dir', text)
        submit(b, 'Save')
        b.wait_text('The input directory is too long: at most 4,095 bytes.')
    b.shot('limits_input_refused')

    # Exclude directory, pasted: the deep folder's one file is left out, the
    # parent's five are counted.
    b.open('command_add_exclude_dir?sid=%s&cid=%d' % (sid, excl_id))
    b.wait_text('Add Exclude Directory')
    paste(b, 'exclude_dir', deep)
    whole(b, 'exclude_dir', deep, 'the exclude field as pasted')
    submit(b, 'Add')
    b.wait_url('command_edit_exclude_dirs?')
    run_command(b, sid, excl_id, 5, 'the command excluding the deep folder')

    # An action's report folder of 192 characters, typed.
    b.open('add_command_action' + ids)
    b.wait_text('Add Analysis Action')
    select_value(b, 'action_type', '2')
    typed(b, 'action_value', info['report_dir'])
    whole(b, 'action_value', info['report_dir'], 'the action value as typed')
    save(b)
    b.wait_url('edit_command_actions?')
    # The run: the deep folder's one file, and its report in that folder.
    run_command(b, sid, deep_id, 1, 'the command over the deep folder')

    # The options: a title of 259 bytes pasted, a host name and a report
    # path typed past the fields' old lengths; one letter more refused.
    title = EURO * 86 + 'T'
    b.open('edit_command_options' + ids)
    b.wait_text('Disk Space Analysis Options')
    paste(b, 'report_title', title + 'x')
    save(b)
    b.wait_text('The report title is too long: at most 259 bytes.')
    b.open('edit_command_options' + ids)
    b.wait_text('Disk Space Analysis Options')
    paste(b, 'report_title', title)
    typed(b, 'host_name', 'h' * 40)
    whole(b, 'report_title', title, 'the title field as pasted')
    whole(b, 'host_name', 'h' * 40, 'the host field as typed')
    save(b)
    b.wait_url('edit_command?')

    # A command name of 259 bytes is a name, not "special characters".
    b.open('add_command?sid=' + sid)
    b.wait_text('Command Name')
    paste(b, 'command_name', SMILE * 64 + 'abc')
    submit(b, 'Add')
    b.wait_url('status?')

    # A period past the largest is refused, not cut to 1,000 minutes.
    b.open('add_job?sid=' + sid)
    b.wait_text('Add Periodic Job')
    paste(b, 'job_name', 'Every10000')
    typed(b, 'job_value', '10000')
    whole(b, 'job_value', '10000', 'the period field as typed')
    save(b)
    b.wait_text('Execute Job Every: the value must be a whole number from 1 to 9999.')

    # OEM texts to the configuration's 259 bytes.
    b.open('set_oem_info?sid=' + sid)
    b.wait_text('Set OEM Info')
    paste(b, 'oem_vendor_name', SMILE * 65)
    save(b)
    b.wait_text('OEM Vendor Name is too long: at most 259 bytes.')
    b.open('set_oem_info?sid=' + sid)
    b.wait_text('Set OEM Info')
    paste(b, 'oem_vendor_name', 'v' * 259)
    whole(b, 'oem_vendor_name', 'v' * 259, 'the OEM field as pasted')
    save(b)
    b.wait_url('about?')
    b.shot('limits_commands_done')
