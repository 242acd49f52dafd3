"""Browser cases of the analyze page and the command configuration pages
(run through browser.py by web_wcmds_test.cpp)."""

import os

from browser import CaseFailed, By, raw_shows_entities  # noqa: F401
from selenium.webdriver.support.ui import Select

ODD_NAME = '<i>&\'"'


def select_value(browser, element_id, value):
    """Chooses the option of that value, as a user would."""
    browser.driver.execute_script(
        "var s = document.getElementById(arguments[0]); s.value = arguments[1];"
        "s.dispatchEvent(new Event('change'));", element_id, value)


def click_button(browser, label):
    browser.driver.find_element(By.CSS_SELECTOR, "input[value='%s']" % label).click()


def analyze(browser, sid, value):
    browser.open('analyze?sid=' + sid)
    browser.wait(lambda d: d.find_elements(By.ID, 'analyze_locations_mode'), 'the analyze form')
    field = browser.driver.find_element(By.ID, 'analyze_locations_value')
    browser.check(not field.is_enabled(), 'the locations field is off for all hard disks')
    select_value(browser, 'analyze_locations_mode', '1')
    browser.check(field.is_enabled(), 'the locations field is on for directories')
    field.send_keys(value)
    click_button(browser, 'Analyze')


def case_analyze(browser):
    info = browser.info
    data = info['paths']['data']
    browser.login_admin()
    sid = browser.sid()
    browser.driver.find_element(By.LINK_TEXT, 'Analyze').click()
    browser.wait_text('Analyze Disk Space Usage')
    browser.shot('analyze')

    # Blanks around ';' belong to no folder. A list of long paths (each of
    # the four folders of data, written with '/.' steps) is taken whole: the
    # four folders' files, not what a cut list would leave.
    long_list = ' ; '.join(data + '/.' * 40 + '/d%d' % i for i in range(4))
    browser.check(len(long_list) > 300, 'the list is longer than the field once took')
    for value, name, files in ((data, 'Analyze Directory', 20), (data, 'Analyze Directory 2', 20),
                               (data + ' ; ' + info['paths']['odd'], 'Analyze Directories', 23),
                               (long_list, 'Analyze Directories 2', 20)):
        analyze(browser, sid, value)
        browser.wait_url('command?')
        browser.wait(lambda d: d.find_element(By.ID, 'status_name').text == 'Completed', name + ' to complete')
        browser.check(browser.driver.find_element(By.TAG_NAME, 'th').text == name, 'the command is named ' + name)
        counted = browser.driver.find_element(By.ID, 'status_files').text
        browser.check(counted == str(files), '%s counts %d files, not %s' % (name, files, counted))
    browser.shot('analyze_done')

    analyze(browser, sid, data + '/not-there ; ' + data)
    browser.wait_text('The specified directory does not exist - "' + data + '/not-there"')
    typed = browser.driver.find_element(By.NAME, 'analyze_locations_value').get_attribute('value')
    browser.check(typed == data + '/not-there ; ' + data, 'the typed list comes back, not %r' % typed)
    browser.shot('analyze_refused')
    token = browser.driver.find_element(By.CSS_SELECTOR, "a[href^='logout']").get_attribute('href').split('token=')[1]
    browser.post_form('analyze?sid=' + sid, {'token': token, 'analyze_locations_mode': '2'})
    browser.wait_text('invalid analyze locations mode - 2')
    browser.open('status?sid=' + sid)
    browser.wait_text('Quorvella Status')
    rows = browser.driver.find_elements(By.CSS_SELECTOR, '#commands_table tr')
    browser.check(len(rows) == 6, 'six commands listed, not %d' % len(rows))


def open_menu_entry(browser, entry):
    browser.driver.find_element(By.CSS_SELECTOR, 'a.ddmenu').click()
    link = browser.driver.find_element(By.LINK_TEXT, entry)
    browser.wait(lambda d: link.is_displayed(), 'the menu to open')
    link.click()


def case_configure(browser):
    info = browser.info
    data = info['paths']['data']
    browser.login_admin()
    sid = browser.sid()

    browser.driver.find_element(By.LINK_TEXT, 'Add Command').click()
    browser.wait_text('Add Disk Space Analysis Command')
    browser.shot('add_command')
    browser.driver.find_element(By.NAME, 'command_name').send_keys('Web Added')
    click_button(browser, 'Add')
    browser.wait_text('Quorvella Status')
    row = [r for r in browser.driver.find_elements(By.CSS_SELECTOR, '#commands_table tr') if 'Web Added' in r.text]
    if not row:
        raise CaseFailed('the added command is not listed')
    cid = row[0].get_attribute('cid')
    row[0].find_element(By.CSS_SELECTOR, "a[title='Edit Command']").click()
    browser.wait_text('Add one or more disks or directories to analyze.')
    click_button(browser, 'Save')
    browser.wait_text('Please, add one or more disks or directories to analyze.')

    browser.open('edit_command?sid=%s&cid=%s' % (sid, cid))
    browser.wait_text('Web Added')
    click_button(browser, 'Add')
    browser.wait_text('Add Input Directory')
    browser.driver.find_element(By.NAME, 'input_dir').send_keys(data)
    click_button(browser, 'Add')
    browser.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.command_dirs tr'), 'the input row')
    browser.check(data in browser.text(), 'the input is listed')

    open_menu_entry(browser, 'Exclude Directories')
    browser.wait_text('No exclude directories configured.')
    click_button(browser, 'Add Exclude Directory')
    browser.wait_text('Exclude Directory:')
    browser.driver.find_element(By.NAME, 'exclude_dir').send_keys(data + '/d0')
    click_button(browser, 'Add')
    browser.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.exclude_dirs tr'), 'the exclude row')
    browser.shot('exclude_dirs')
    click_button(browser, 'Close')

    browser.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'a.ddmenu'), 'the command page')
    browser.driver.find_element(By.CSS_SELECTOR, 'a.ddmenu').click()
    browser.wait(lambda d: d.find_element(By.LINK_TEXT, 'Advanced Options').is_displayed(), 'the menu to open')
    browser.shot('edit_command_menu')
    browser.driver.find_element(By.LINK_TEXT, 'Advanced Options').click()
    browser.wait_text('Disk Space Analysis Options')
    for name, value in (('scanners', '0'), ('report_history', '0')):
        field = browser.driver.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    browser.driver.execute_script("document.getElementsByName('perf_mode')[0].value = '2';")
    browser.driver.find_element(By.NAME, 'show_users').click()
    fmt = browser.driver.find_element(By.ID, 'command_report_format')
    browser.check(not fmt.is_enabled(), 'the report format is off while Always Save is not ticked')
    browser.driver.find_element(By.ID, 'command_save_report').click()
    browser.check(fmt.is_enabled(), 'ticking Always Save turns the report format on')
    browser.driver.find_element(By.ID, 'command_save_report').click()
    browser.shot('command_options')
    click_button(browser, 'Save')
    browser.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'a.ddmenu'), 'the command page after the options')

    open_menu_entry(browser, 'Rename Command')
    browser.wait_text('Rename Command:')
    field = browser.driver.find_element(By.NAME, 'command_name')
    field.clear()
    field.send_keys('Data')
    click_button(browser, 'Save')
    browser.wait_text('The specified command name is already in use.')
    browser.open('rename_command?sid=%s&cid=%s' % (sid, cid))
    browser.wait_text('Rename Command:')
    field = browser.driver.find_element(By.NAME, 'command_name')
    field.clear()
    field.send_keys(ODD_NAME)
    click_button(browser, 'Save')
    browser.wait_text('Quorvella Status')
    row = browser.command_row(int(cid))
    browser.check(row.find_elements(By.TAG_NAME, 'td')[1].text == ODD_NAME, 'the new name shows as written')

    for page in ('edit_command', 'rename_command', 'delete_command'):
        answer = browser.fetch('%s?sid=%s&cid=%s' % (page, sid, cid))
        browser.check('<i>&' not in answer['text'] and '&lt;i&gt;&amp;' in answer['text'],
                      page + ' writes the name as text')
    browser.open('edit_command?sid=%s&cid=%s' % (sid, cid))
    browser.wait(lambda d: d.title == ODD_NAME, 'the command page titled by the name')


def case_delete(browser):
    added = browser.info['commands']['added']
    browser.login_admin()
    for answer, text in (('No', 'Quorvella Status'), ('Yes', 'Quorvella Status')):
        browser.command_row(added['id']).find_element(By.CSS_SELECTOR, "a[title='Delete Command']").click()
        browser.wait_text('Are you sure you would like to delete the command?')
        browser.check(('Delete Command - ' + added['name']) in browser.text(), 'the question names the command')
        if answer == 'No':
            browser.shot('delete_command')
        browser.driver.find_element(By.CSS_SELECTOR, "input[value='%s']" % answer).click()
        browser.wait_text(text)
        listed = browser.driver.find_elements(By.CSS_SELECTOR, "tr[cid='%d']" % added['id'])
        browser.check(bool(listed) == (answer == 'No'), 'after %s the command is %s' %
                      (answer, 'listed' if answer == 'No' else 'gone'))


def rename_to(browser, sid, cid, name):
    browser.open('rename_command?sid=%s&cid=%d' % (sid, cid))
    browser.wait(lambda d: d.find_elements(By.NAME, 'command_name'), 'the rename form')
    field = browser.driver.find_element(By.NAME, 'command_name')
    field.clear()
    field.send_keys(name)
    click_button(browser, 'Save')


def case_unsaved(browser):
    """A rename whose profile cannot be written (a folder stands where it
    goes, as a full disk refuses it) says so and is not in use; once the
    profile can be written again the same rename is saved."""
    profile = browser.info['paths']['profile']
    cid = browser.info['commands']['data']['id']
    browser.login_admin()
    sid = browser.sid()
    os.rename(profile, profile + '.held')
    os.mkdir(profile)
    os.mkdir(os.path.join(profile, 'in-the-way'))
    try:
        rename_to(browser, sid, cid, 'Data Renamed')
        browser.wait_text('Cannot save user configuration file.')
        browser.shot('unsaved_rename')
        browser.open('status?sid=' + sid)
        browser.wait_text('Quorvella Status')
        row = browser.command_row(cid).text
        browser.check('Data' in row and 'Data Renamed' not in row, 'the status page still shows the old name')
    finally:
        os.rmdir(os.path.join(profile, 'in-the-way'))
        os.rmdir(profile)
        os.rename(profile + '.held', profile)
    rename_to(browser, sid, cid, 'Data Renamed')
    browser.wait_text('Quorvella Status')
    browser.check('Data Renamed' in browser.command_row(cid).text, 'the rename is in use once it is saved')


def always_save(browser, sid, cid, fmt, file):
    """Ticks "Always Save" on the command's options page, with the format
    and the file, and saves the form."""
    browser.open('edit_command_options?sid=%s&cid=%d' % (sid, cid))
    browser.wait_text('Disk Space Analysis Options')
    tick = browser.driver.find_element(By.ID, 'command_save_report')
    if not tick.is_selected():
        tick.click()
    select_value(browser, 'command_report_format', fmt)
    field = browser.driver.find_element(By.ID, 'command_report_file')
    field.clear()
    field.send_keys(file)
    click_button(browser, 'Save')


def add_action(browser, sid, cid, action_type, value):
    browser.open('add_command_action?sid=%s&cid=%d' % (sid, cid))
    browser.wait(lambda d: d.find_elements(By.ID, 'action_type'), 'the action form')
    select_value(browser, 'action_type', action_type)
    field = browser.driver.find_element(By.ID, 'action_value')
    field.clear()
    field.send_keys(value)
    click_button(browser, 'Save')


def case_refused_files(browser):
    """A report file in a folder every user may write is refused on the
    command's options page ("Always Save") and on its action page, with the
    reason, and the form is saved once it names a folder of the server's own."""
    info = browser.info
    cid = info['commands']['data']['id']
    open_folder = info['paths']['open']
    own = info['paths']['own']
    browser.login_admin()
    sid = browser.sid()
    reason = '%s is writable by other users (mode 0777).' % open_folder

    always_save(browser, sid, cid, '0', open_folder + '/always.html')
    browser.wait_text('the "Always Save" file %s/always.html is refused: %s' % (open_folder, reason))
    browser.shot('command_options_refused')

    add_action(browser, sid, cid, '2', open_folder + '/action.html')
    browser.wait_text('the report file of action 1, %s/action.html, is refused: %s' % (open_folder, reason))
    browser.shot('command_action_refused')

    profile = info['paths']['profile']
    always_save(browser, sid, cid, '0', profile)
    browser.wait_text('the "Always Save" file %s is refused: %s lies in the data folder %s, whose files are the '
                      "server's own." % (profile, profile, info['paths']['home']))

    always_save(browser, sid, cid, '6', own + '/')
    browser.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'a.ddmenu'), 'the command page after the options')
    browser.open('edit_command_options?sid=%s&cid=%d' % (sid, cid))
    browser.wait_text('Disk Space Analysis Options')
    shown = browser.driver.find_element(By.ID, 'command_report_file').get_attribute('value')
    browser.check(shown == own + '/', 'the file saved shows again: ' + shown)
    browser.check(browser.driver.find_element(By.ID, 'command_save_report').is_selected(), 'Always Save stays ticked')


def forge_action(browser, sid, cid, action_type, value):
    """The action form posted with a type its select does not offer."""
    browser.open('add_command_action?sid=%s&cid=%d' % (sid, cid))
    browser.wait(lambda d: d.find_elements(By.ID, 'action_type'), 'the action form')
    token = browser.driver.find_element(By.ID, 'token').get_attribute('value')
    browser.post_form('add_command_action?sid=%s&cid=%d' % (sid, cid),
                      {'token': token, 'action_cond_mode': '0', 'action_cond_type': '0', 'action_cond_value': '5',
                       'action_cond_units': '1', 'action_type': action_type, 'action_value': value})


def case_action_rights(browser):
    """An account that may edit commands is offered neither a program nor a
    report file on the action page, and a post of one is refused with the
    reason; the administrator sets both."""
    info = browser.info
    cid = info['commands']['data']['id']
    program = info['paths']['program']
    system_file = info['paths']['system_file']
    editor = info['editor']
    browser.login(editor['user'], editor['password'])
    browser.wait_text('Quorvella Status')
    sid = browser.sid()
    browser.open('add_command_action?sid=%s&cid=%d' % (sid, cid))
    browser.wait(lambda d: d.find_elements(By.ID, 'action_type'), 'the action form')
    offered = [o.get_attribute('value') for o in Select(browser.driver.find_element(By.ID, 'action_type')).options]
    browser.check(offered == ['0', '1', '9'], 'the editor is offered notifications and the database: %r' % offered)
    browser.shot('command_action_types_of_an_editor')
    prefix = 'The configuration is not saved: command "Data": action 1, '
    forge_action(browser, sid, cid, '5', program)
    browser.wait_text(prefix + program + ', is refused: only the administrator may set it (it runs the program '
                      + program + ').')
    browser.shot('command_action_program_refused')
    forge_action(browser, sid, cid, '3', system_file)
    browser.wait_text(prefix + system_file + ', is refused: only the administrator may set it (it writes '
                      + system_file + ' on the server\'s host).')
    browser.driver.find_element(By.LINK_TEXT, 'Logout').click()
    browser.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login page after logout')
    browser.login_admin()
    sid = browser.sid()
    for count, (action_type, value) in enumerate((('5', program), ('3', system_file)), 1):
        add_action(browser, sid, cid, action_type, value)
        browser.wait_url('edit_command_actions?')
        browser.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, 'table.actions tr')) == count + 1,
                     'the action list with %d actions' % count)
    browser.shot('command_actions_of_the_administrator')
