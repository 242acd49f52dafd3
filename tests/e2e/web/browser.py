#!/usr/bin/python3
"""Drives headless chromium through one case of the web interface.

Run by tests/e2e/web/web_browser_test.cpp with the path of a JSON file that
names the case, the server's URL, the SPKI hash its certificate is trusted
by, the accounts and the commands the server was given. Exits 0 when every
check of the case held; prints what did not otherwise. Every wait is on
something the page shows; the time-outs only bound a failure.
"""

import faulthandler
import html
import json
import os
import re
import subprocess
import sys
import tempfile
import threading
import xml.etree.ElementTree as ElementTree
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.options import Options
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print('python3-selenium is not installed (scripts/install-deps --test)')
    sys.exit(77)

# Seconds a page or a feed may take on a loaded machine before a wait fails.
WAIT = 120

ODD_ENTITIES = ('&lt;b&gt;&amp;', '&quot;x')


class CaseFailed(Exception):
    pass


class Browser:
    def __init__(self, info):
        self.info = info
        self.base = info['url']
        self.failures = []
        os.makedirs(info['work'], exist_ok=True)
        self.profile = tempfile.mkdtemp(prefix='chromium-', dir=info['work'])
        options = Options()
        options.binary_location = '/usr/bin/chromium'
        # The console, for the refusals of the pages' policy (see policy_refusals).
        options.set_capability('goog:loggingPrefs', {'browser': 'ALL'})
        for argument in ('--headless=new', '--no-sandbox', '--disable-gpu', '--disable-dev-shm-usage',
                         '--no-first-run', '--disable-extensions', '--window-size=1280,900',
                         '--user-data-dir=' + self.profile,
                         '--ignore-certificate-errors-spki-list=' + info['spki']):
            options.add_argument(argument)
        self.driver = webdriver.Chrome(service=Service('/usr/bin/chromedriver'), options=options)
        self.driver.set_page_load_timeout(WAIT)
        self.driver.set_script_timeout(WAIT)

    def close(self):
        self.driver.quit()

    # ---- checks

    def policy_refusals(self):
        """What the pages' policy kept from running since the last look: a
        page of the server whose control does nothing."""
        try:
            entries = self.driver.get_log('browser')
        except Exception:  # a driver without the log
            return []
        return [entry['message'] for entry in entries if 'Content Security Policy' in entry.get('message', '')]

    def check(self, condition, what):
        if not condition:
            self.failures.append(what)
            print('FAILED: ' + what, flush=True)
        return condition

    def wait(self, condition, what):
        try:
            return WebDriverWait(self.driver, WAIT, poll_frequency=0.2).until(condition)
        except TimeoutException:
            raise CaseFailed('timed out waiting for ' + what + '\n--- page ---\n' + self.text())

    def text(self):
        try:
            return self.driver.find_element(By.TAG_NAME, 'body').text
        except Exception:  # a page between loads
            return ''

    def wait_text(self, text):
        self.wait(lambda d: text in self.text(), repr(text))

    def wait_url(self, part):
        self.wait(lambda d: part in d.current_url, 'a URL with ' + repr(part))

    # ---- actions

    def open(self, path):
        self.driver.get(self.base + path)

    def shot(self, name):
        self.driver.save_screenshot(os.path.join(self.info['shots'], name + '.png'))

    def login(self, user, password):
        self.open('')
        self.wait(lambda d: d.find_elements(By.NAME, 'username'), 'the login form')
        self.driver.find_element(By.NAME, 'username').send_keys(user)
        self.driver.find_element(By.NAME, 'password').send_keys(password)
        self.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Login']").click()

    def login_admin(self):
        admin = self.info['admin']
        self.login(admin['user'], admin['password'])
        self.wait_text('Quorvella Status')

    def sid(self):
        match = re.search(r'[?&]sid=([0-9a-f]+)', self.driver.current_url)
        if not match:
            raise CaseFailed('no session id in ' + self.driver.current_url)
        return match.group(1)

    def fetch(self, path, method='GET', body=None):
        """The raw answer to a request made from the current page: status,
        content type and text exactly as the server sent them."""
        return self.driver.execute_async_script(
            """
            var done = arguments[arguments.length - 1];
            var request = new XMLHttpRequest();
            request.open(arguments[1], arguments[0], true);
            if (arguments[2] !== null)
              request.setRequestHeader('Content-Type', 'application/x-www-form-urlencoded');
            request.onreadystatechange = function () {
              if (request.readyState === 4)
                done({status: request.status, type: request.getResponseHeader('Content-Type') || '',
                      text: request.responseText});
            };
            request.send(arguments[2]);
            """, path, method, body)

    def post_form(self, action, fields):
        """Submits a form of the current page's origin, as a page of this
        server would."""
        self.driver.execute_script(
            """
            var form = document.createElement('form');
            form.method = 'POST';
            form.action = arguments[0];
            var fields = arguments[1];
            for (var name in fields) {
              var input = document.createElement('input');
              input.type = 'hidden';
              input.name = name;
              input.value = fields[name];
              form.appendChild(input);
            }
            document.body.appendChild(form);
            form.submit();
            """, action, fields)

    def feed(self, path):
        """A feed of the current session, checked by xmllint, parsed."""
        answer = self.fetch(path)
        self.check(answer['status'] == 200, path + ' answers 200')
        self.check(answer['type'].startswith('text/xml'), path + ' is text/xml, not ' + answer['type'])
        name = os.path.join(self.info['work'], re.sub(r'[^a-z_]', '_', path.split('?')[0]) + '.xml')
        with open(name, 'w', encoding='utf-8') as file:
            file.write(answer['text'])
        lint = subprocess.run(['xmllint', '--noout', name], capture_output=True, text=True)
        self.check(lint.returncode == 0, path + ' parses with xmllint: ' + lint.stderr)
        return ElementTree.fromstring(answer['text'])

    def command_row(self, command_id):
        return self.driver.find_element(By.CSS_SELECTOR, "tr[cid='%d']" % command_id)


def raw_shows_entities(browser, answer, what):
    """The text reached the page as entities, never as markup."""
    text = answer['text']
    browser.check('<b>&' not in text, what + ' holds no raw <b>&')
    browser.check(all(entity in text for entity in ODD_ENTITIES), what + ' writes the name as entities')


# ---- cases


def case_status(browser):
    info = browser.info
    odd = info['commands']['odd']
    browser.open('')
    browser.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login form')
    browser.check(browser.driver.title == 'Login', 'the root is the login page, titled Login')
    browser.check('Quorvella Login' in browser.text(), 'the login box names the product')
    browser.shot('login')

    browser.login(info['admin']['user'], 'not the password')
    browser.wait_text('The specified user name and/or password is incorrect.')

    browser.login_admin()
    rows = browser.driver.find_elements(By.CSS_SELECTOR, '#commands_table tr')
    browser.check(len(rows) == 2, 'both commands are listed')
    data_row = browser.command_row(info['commands']['data']['id'])
    browser.check('Data' in data_row.text and 'Idle' in data_row.text, 'Data is listed idle: ' + data_row.text)
    odd_row = browser.command_row(odd['id'])
    name_cell = odd_row.find_elements(By.TAG_NAME, 'td')[1]
    browser.check(name_cell.text == odd['name'], 'the odd name shows as written: ' + name_cell.text)
    raw_shows_entities(browser, browser.fetch('status?sid=' + browser.sid()), 'the status page')
    # The table keeps itself current: the feed's time reaches the header.
    first = browser.driver.find_element(By.ID, 'stime').text
    browser.wait(lambda d: d.find_element(By.ID, 'stime').text != first, 'the feed to update the time')
    browser.shot('status')

    # A small screen: each command's name has room, and no heading runs
    # into the next.
    for width in (800, 640):
        browser.driver.set_window_size(width, 900)
        for command in (info['commands']['data'], odd):
            cell = browser.command_row(command['id']).find_elements(By.TAG_NAME, 'td')[1]
            browser.check(cell.size['width'] >= 80, 'at %d px the name of command %d has room: %d px'
                          % (width, command['id'], cell.size['width']))
        data_cell = browser.command_row(info['commands']['data']['id']).find_elements(By.TAG_NAME, 'td')[1]
        browser.check(data_cell.text == 'Data', 'at %d px the name Data shows whole: %r' % (width, data_cell.text))
        cut = browser.driver.execute_script(
            "return [...document.querySelectorAll('table.commands_header th')]"
            ".filter(t => t.offsetWidth > 0 && t.scrollWidth > t.clientWidth).map(t => t.textContent);")
        browser.check(not cut, 'at %d px every shown heading fits: %s' % (width, cut))
        browser.shot('status-%d' % width)
    browser.driver.set_window_size(1280, 900)


def case_command(browser):
    info = browser.info
    data = info['commands']['data']
    odd = info['commands']['odd']
    browser.login_admin()
    sid = browser.sid()

    browser.driver.find_element(By.ID, 'ctrl_%d' % data['id']).click()
    browser.wait_url('command?')
    browser.wait(lambda d: d.find_element(By.ID, 'status_name').text == 'Completed', 'Data to complete')
    browser.check(browser.driver.find_element(By.ID, 'status_files').text == str(data['files']),
                  'the command page counts the files')
    browser.shot('command')
    browser.driver.find_element(By.LINK_TEXT, 'Errors').click()
    browser.wait_text('No disk space analysis errors to display.')
    browser.shot('no_errors')

    # The odd command: its name on the command page, its one error on the
    # errors page, both feeds giving the name back unchanged.
    browser.open('status?sid=' + sid)
    browser.wait(lambda d: d.find_elements(By.ID, 'ctrl_%d' % odd['id']), 'the status page')
    browser.driver.find_element(By.ID, 'ctrl_%d' % odd['id']).click()
    browser.wait_url('command?')
    # Its one error is said in the status, as the tool and the client say it.
    browser.wait(lambda d: d.find_element(By.ID, 'status_name').text == 'Completed With Errors',
                 'the odd command to complete with its error')
    browser.check(browser.driver.find_element(By.TAG_NAME, 'th').text == odd['name'],
                  'the command page shows the name as written')
    browser.check(browser.driver.title == odd['name'], 'the command page is titled by the name')
    browser.check(browser.driver.find_element(By.ID, 'status_errors').text == '1', 'one error counted')
    raw_shows_entities(browser, browser.fetch('command?sid=%s&cid=%d' % (sid, odd['id'])), 'the command page')

    commands = browser.feed('commands?sid=' + sid)
    names = [item.get('name') for item in commands.findall('command')]
    browser.check(odd['name'] in names, 'the commands feed gives the name back: %r' % names)
    status = browser.feed('command_status?sid=%s&cid=%d' % (sid, odd['id']))
    browser.check(status.text == 'Completed With Errors' and status.get('errors') == '1', 'the command_status feed')

    browser.driver.find_element(By.LINK_TEXT, 'Errors').click()
    browser.wait_text('Disk Space Analysis Errors')
    rows = browser.driver.find_elements(By.CSS_SELECTOR, 'table.errors tr')
    browser.check(len(rows) == 1 and rows[0].get_attribute('class') == 'qvr', 'one error row of class qvr')
    cells = rows[0].find_elements(By.TAG_NAME, 'td') if rows else []
    browser.check(len(cells) == 5 and cells[4].text == odd['path'], 'the error names the folder as written')
    raw_shows_entities(browser, browser.fetch('command_errors?sid=%s&cid=%d' % (sid, odd['id'])),
                       'the errors page')
    browser.shot('errors')

    browser.driver.find_element(By.LINK_TEXT, 'Save').click()
    browser.wait_text('Download the errors log file:')
    link = browser.driver.find_element(By.PARTIAL_LINK_TEXT, 'quorvella_errors_')
    name = link.text
    browser.check(re.fullmatch(r'quorvella_errors_[0-9a-f]{16}\.txt', name) is not None and
                  link.get_attribute('href').endswith('/resources/' + name), 'the download link, the session\'s own')
    saved = browser.fetch('resources/' + name)
    browser.check(saved['status'] == 200 and odd['path'] in saved['text'], 'the saved errors log names the folder')

    # The start form lists every command, ticked.
    browser.open('start_all_commands?sid=' + sid)
    browser.wait_text('Select Commands to Start')
    boxes = browser.driver.find_elements(By.CSS_SELECTOR, "input[type=checkbox][name='cid']")
    browser.check(len(boxes) == 2 and all(box.is_selected() for box in boxes), 'both commands ticked')
    browser.shot('start_all')


class AttackPage(BaseHTTPRequestHandler):
    """Another site's page that posts a form to the server at once."""
    form = ''

    def do_GET(self):
        body = self.form.encode('utf-8')
        self.send_response(200)
        self.send_header('Content-Type', 'text/html; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def case_forged(browser):
    info = browser.info
    slow = info['commands']['slow']['id']
    browser.login_admin()
    sid = browser.sid()
    browser.open('stop_all_commands?sid=' + sid)
    browser.wait(lambda d: d.find_elements(By.ID, 'token'), 'the stop all form')
    token = browser.driver.find_element(By.ID, 'token').get_attribute('value')

    # Another site posts with the right session id and token: the browser
    # keeps the session cookie to this site, so the session is unknown.
    AttackPage.form = ("<html><body><form id='f' method='POST' action='%sstop_all_commands?sid=%s'>"
                       "<input type='hidden' name='token' value='%s'></form>"
                       "<script>document.getElementById('f').submit();</script></body></html>"
                       % (html.escape(browser.base), sid, token))
    attacker = ThreadingHTTPServer(('127.0.0.1', 0), AttackPage)
    threading.Thread(target=attacker.serve_forever, daemon=True).start()
    try:
        browser.driver.get('http://localhost:%d/' % attacker.server_address[1])
        browser.wait_text('Session ID is invalid.')
    finally:
        attacker.shutdown()

    browser.open('status?sid=' + sid)
    browser.wait_text('Quorvella Status')
    browser.post_form('stop_all_commands?sid=' + sid, {})
    browser.wait_text('Cannot access the security token.')
    browser.open('status?sid=' + sid)
    browser.wait_text('Quorvella Status')
    changed = ('0' if token[0] != '0' else '1') + token[1:]
    browser.post_form('stop_all_commands?sid=' + sid, {'token': changed})
    browser.wait_text('The security token is invalid.')

    browser.open('status?sid=' + sid)
    browser.wait_text('Quorvella Status')
    item = browser.feed('command_status?sid=%s&cid=%d' % (sid, slow))
    browser.check(item.get('tstatus') == '12', 'the paused task is as it was: %s' % item.get('tstatus'))
    row = browser.command_row(slow)
    browser.check('INV' in row.text, 'a paused task shows INV')
    browser.check(row.find_element(By.ID, 'ctrl_%d' % slow).get_attribute('href').find('stop_command') >= 0,
                  'a paused task offers the stop link')

    # The page's own form does stop it.
    browser.driver.find_element(By.LINK_TEXT, 'Stop All').click()
    browser.wait_text('Are you sure you would like to stop all commands?')
    browser.shot('stop_all')
    browser.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Yes']").click()
    browser.wait_text('Quorvella Status')
    browser.wait(lambda d: browser.feed('command_status?sid=%s&cid=%d' % (sid, slow)).get('tstatus') == '17',
                 'the task to be canceled')


def case_logout(browser):
    info = browser.info
    browser.login_admin()
    status_url = browser.driver.current_url
    browser.driver.find_element(By.LINK_TEXT, 'Logout').click()
    browser.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login page after logout')
    browser.driver.get(status_url)
    browser.wait_text('Session ID is invalid.')

    # Wrong passwords until the throttle holds the account at this address;
    # then the right one is refused as well.
    for attempt in range(12):
        browser.login('guess', 'wrong password %d' % attempt)
        browser.wait(lambda d: 'incorrect' in browser.text() or 'Too many failed logins' in browser.text(),
                     'the answer to a wrong password')
        if 'Too many failed logins' in browser.text():
            break
    browser.check('Too many failed logins' in browser.text(), 'the throttle holds')
    browser.login('guess', info['users']['guess'])
    browser.wait_text('Too many failed logins with this user name from your address: it can try again in ')
    browser.check(' seconds.' in browser.text(), 'the refusal says how long')
    # The way back to the form.
    browser.driver.find_element(By.LINK_TEXT, 'Back to the login form').click()
    browser.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login form after a refusal')


def case_viewer(browser):
    info = browser.info
    data = info['commands']['data']['id']
    browser.login('viewer', info['users']['viewer'])
    browser.wait_text('Quorvella Status')
    browser.driver.find_element(By.ID, 'ctrl_%d' % data).click()
    browser.wait_text("Permission to 'Run Commands' has been denied.")


CASES = {
    'status': case_status,
    'command': case_command,
    'forged': case_forged,
    'logout': case_logout,
    'viewer': case_viewer,
}


def find_case(name):
    """A case of this file ("name") or of a module beside it
    ("module:function"), which imports what it needs from this one."""
    if ':' not in name:
        return CASES[name]
    module_name, function = name.split(':', 1)
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # The module's "import browser" gets this very module, so its failures
    # are the CaseFailed that main catches.
    sys.modules.setdefault('browser', sys.modules[__name__])
    module = __import__(module_name)
    return getattr(module, function)


def main():
    for program in ('/usr/bin/chromium', '/usr/bin/chromedriver'):
        if not os.access(program, os.X_OK):
            print(program + ' is not installed (scripts/install-deps --test)')
            return 77
    with open(sys.argv[1], encoding='utf-8') as file:
        info = json.load(file)
    # Short of the test's own time-out (300 s), a case still waiting says
    # where, and ends.
    faulthandler.dump_traceback_later(280, exit=True)
    browser = Browser(info)
    try:
        find_case(info['case'])(browser)
        # Every page the case went through ran under the server's policy:
        # none of their script was refused.
        refusals = browser.policy_refusals()
        browser.check(not refusals, 'the pages run under their policy: %r' % refusals[:5])
    except CaseFailed as failure:
        browser.failures.append(str(failure))
        print('FAILED: ' + str(failure), flush=True)
    finally:
        try:
            browser.shot('last-' + info['case'])
        except Exception:
            pass
        browser.close()
    if browser.failures:
        return 1
    print('case %s passed' % info['case'])
    return 0


if __name__ == '__main__':
    sys.exit(main())
