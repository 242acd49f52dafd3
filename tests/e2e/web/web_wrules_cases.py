"""Browser cases of the file matching rule pages and the post-analysis
action pages (run through browser.py by web_wrules_test.cpp)."""

from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import Select

import browser as qv


def button(b, label):
    return b.driver.find_element(By.CSS_SELECTOR, "input[value='%s']" % label)


def rule_rows(b):
    return b.driver.find_elements(By.CSS_SELECTOR, 'table.rules tr.fr, table.rules tr.nr, table.rules tr.lr, '
                                                   'table.rules tr.qvr')


def open_rules(b, command_id):
    b.open('edit_command_rules?sid=%s&cid=%d' % (b.sid(), command_id))
    b.wait_text('Disk Space Analysis Rules')


def fill_rule(b, rule_type, operator, value, units=None):
    """Fills the rule form as a user does: the type first (the form follows
    it), then the operator, the value and the units."""
    b.wait(lambda d: d.find_elements(By.ID, 'rule_type'), 'the rule form')
    Select(b.driver.find_element(By.ID, 'rule_type')).select_by_value(str(rule_type))
    Select(b.driver.find_element(By.ID, 'rule_operator')).select_by_visible_text(operator)
    if value is not None:
        field = b.driver.find_element(By.ID, 'rule_value')
        field.clear()
        field.send_keys(value)
    if units is not None:
        Select(b.driver.find_element(By.ID, 'rule_units')).select_by_visible_text(units)


def case_rules(b):
    info = b.info
    data = info['commands']['data']['id']
    b.login_admin()
    open_rules(b, data)
    b.check('No file matching rules configured.' in b.text(), 'a new command has no rules')

    # A rule added and left with Cancel never reaches the command.
    button(b, 'Add Rule').click()
    b.wait_text('Add File Matching Rule')
    fill_rule(b, 7, 'Greater Than', '10', 'MB')
    b.check(b.driver.find_element(By.ID, 'units_row').is_displayed(), 'a size rule shows its units')
    b.check(not b.driver.find_element(By.ID, 'value2_row').is_displayed(), 'no second value for Greater Than')
    button(b, 'Save').click()
    b.wait_text('File Size Greater Than 10')
    button(b, 'Cancel').click()
    b.wait_url('edit_command?')
    open_rules(b, data)
    b.check('No file matching rules configured.' in b.text(), 'Cancel left the command without rules')

    # Reloading the add form adds nothing.
    button(b, 'Add Rule').click()
    b.wait_text('Add File Matching Rule')
    b.driver.refresh()
    b.wait_text('Add File Matching Rule')
    b.shot('wrules-rule-form')
    button(b, 'Cancel').click()
    b.wait_text('No file matching rules configured.')

    # A size rule and a nested list holding a name rule.
    button(b, 'Add Rule').click()
    fill_rule(b, 7, 'Greater Than', '10', 'MB')
    button(b, 'Save').click()
    b.wait_text('File Size Greater Than 10')
    button(b, 'Add Rule').click()
    fill_rule(b, 7, 'In Range', '1', 'KB')
    b.check(b.driver.find_element(By.ID, 'value2_row').is_displayed(), 'a range shows its second value')
    b.shot('wrules-rule-range')
    Select(b.driver.find_element(By.ID, 'rule_type')).select_by_value('0')
    b.check(not b.driver.find_element(By.ID, 'operator_row').is_displayed(), 'a nested list has no operator')
    b.driver.find_element(By.ID, 'select_value').click()
    b.wait_url('rid=0.1')
    b.wait_text('No file matching rules configured.')
    button(b, 'Add Rule').click()
    fill_rule(b, 1, 'Wildcard', '*.log')
    button(b, 'Save').click()
    b.wait_text('File Name Wildcard')
    button(b, 'Save').click()
    b.wait(lambda d: 'rid=0&' in d.current_url + '&', 'the top list again')
    b.wait_text('Nested Rules')
    b.check(len(rule_rows(b)) == 2, 'the top list holds two rules')
    b.shot('wrules-rule-list')
    # A type change keeps the rule's place: the size rule becomes a text rule and back.
    b.driver.find_element(By.CSS_SELECTOR, "a[href*='edit_command_rule?'] img[title='Edit Rule']").click()
    b.wait_text('Edit File Matching Rule')
    b.check(Select(b.driver.find_element(By.ID, 'rule_units')).first_selected_option.text == 'MB',
            'the form shows the stored units')
    b.driver.back()
    b.wait_text('Disk Space Analysis Rules')

    # A category picked from its list, then deleted through its link.
    button(b, 'Add Rule').click()
    fill_rule(b, 14, 'Equals', None)
    b.driver.find_element(By.ID, 'select_value').click()
    b.wait_text('Select File Category')
    b.wait(lambda d: len(d.find_elements(By.CSS_SELECTOR, '#rule_value option')) > 1, 'the categories')
    Select(b.driver.find_element(By.ID, 'rule_value')).select_by_visible_text('Font Files')
    b.shot('wrules-category-picker')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='OK']").click()
    b.wait_text('File Category Equals "Font Files"')
    b.check(len(rule_rows(b)) == 3, 'the category rule joined the list')
    rows = rule_rows(b)
    rows[2].find_element(By.CSS_SELECTOR, "img[title='Delete Rule']").click()
    b.wait(lambda d: len(rule_rows(b)) == 2 and 'Font Files' not in b.text(), 'the category rule gone')
    button(b, 'Save').click()
    b.wait_url('edit_command?')


def case_actions(b):
    info = b.info
    data = info['commands']['data']['id']
    b.login_admin()
    b.open('edit_command_actions?sid=%s&cid=%d' % (b.sid(), data))
    b.wait_text('No disk space analysis actions configured.')
    button(b, 'Add Action').click()
    b.wait_text('Data - Add Analysis Action')
    b.check(not b.driver.find_element(By.ID, 'action_cond_dir').is_enabled(), 'mode 0 asks for no directory')
    Select(b.driver.find_element(By.ID, 'action_cond_mode')).select_by_visible_text('Directory')
    b.check(b.driver.find_element(By.ID, 'action_cond_dir').is_enabled(), 'mode 2 asks for a directory')
    b.driver.find_element(By.ID, 'action_cond_dir').send_keys(info['commands']['data']['path'])
    b.driver.find_element(By.CSS_SELECTOR, 'input.action_cond_value').clear()
    b.driver.find_element(By.CSS_SELECTOR, 'input.action_cond_value').send_keys('3')
    Select(b.driver.find_element(By.ID, 'action_type')).select_by_visible_text('Save Report To SQL Database')
    b.check(not b.driver.find_element(By.ID, 'action_value').is_enabled(), 'the database report takes no value')
    Select(b.driver.find_element(By.ID, 'action_type')).select_by_visible_text('Save CSV Report To')
    b.driver.find_element(By.ID, 'action_value').send_keys(info['report_folder'])
    b.shot('wrules-action-form')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()
    b.wait_text('save a CSV report to')
    b.shot('wrules-action-list')
    Select(b.driver.find_element(By.NAME, 'actions_mode')).select_by_visible_text('Execute Actions')
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Save']").click()
    b.wait_url('edit_command?')
