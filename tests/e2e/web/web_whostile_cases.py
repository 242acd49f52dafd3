"""Browser cases of hostile names on the web's pages
(tests/e2e/web/web_whostile_test.cpp)."""

from selenium.webdriver.common.by import By

# What reorders or hides text, or acts on a terminal that shows a copy.
BIDI = set(chr(c) for c in (0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E, 0x2066, 0x2067, 0x2068, 0x2069))


def raw_controls(text):
    """The characters of text a person would not see as they are."""
    return [hex(ord(c)) for c in text if (ord(c) < 0x20 and c != '\n') or 0x7F <= ord(c) <= 0x9F or c in BIDI]


def check_page(b, what):
    """Neither what the page shows nor its source holds a raw control."""
    b.check(not raw_controls(b.text()), what + ' shows no raw control: %r' % raw_controls(b.text()))
    source = b.driver.page_source
    b.check(not raw_controls(source.replace('\t', '').replace('\r', '')),
            what + ' source holds no raw control: %r' % raw_controls(source))


def case_marks(b):
    info = b.info['hostile']
    b.login_admin()
    sid = b.sid()

    # The status page: each command's name as its marks, isolated.
    for command in info['commands']:
        cell = b.command_row(command['id']).find_elements(By.CSS_SELECTOR, 'td')[1]
        b.check(cell.text == command['shown'], 'the status row reads %r: %r' % (command['shown'], cell.text))
        b.check(cell.find_elements(By.TAG_NAME, 'bdi'), 'the name stands apart: ' + command['shown'])
    check_page(b, 'the status page')
    b.shot('hostile_status')

    # The results of the tree: each folder as its marks.
    b.open('command?sid=%s&cid=%d' % (sid, info['tree']))
    b.driver.find_element(By.LINK_TEXT, 'View Results').click()
    b.wait_url('command_results?')
    b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.dir tr'), 'the report browser rows')
    names = [cell.text for cell in b.driver.find_elements(By.CSS_SELECTOR, 'table.dir tr td:nth-child(2)')]
    for folder in info['folders']:
        b.check(folder in names, 'the folder reads %r: %r' % (folder, names))
    check_page(b, 'the results page')
    b.shot('hostile_results')

    # The reports list: the command names of the reports.
    b.open('view_reports?sid=' + sid)
    b.wait_text('Disk Space Analysis Reports')
    check_page(b, 'the report list')
    b.shot('hostile_reports')

    # Each command's own page.
    for command in info['commands']:
        b.open('command?sid=%s&cid=%d' % (sid, command['id']))
        b.wait(lambda d: d.find_elements(By.CSS_SELECTOR, 'table.command_status th'), 'the command page')
        heading = b.driver.find_element(By.CSS_SELECTOR, 'table.command_status th')
        b.check(heading.text == command['shown'], 'the command page reads %r: %r' % (command['shown'], heading.text))
        check_page(b, 'the page of ' + command['shown'])
    b.shot('hostile_command')
