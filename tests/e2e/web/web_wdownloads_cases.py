"""The web's files while the data folder is open to another user: his
folder in place of the downloads folder, the server's secrets in it under
the names the pages write. Run through browser.py
("web_wdownloads_cases:NAME") by web_wdownloads_test.cpp.
"""

import os
import stat
import subprocess

from selenium.webdriver.common.by import By

from browser import CaseFailed
from web_wreports_cases import download, save_as
from web_wsettings_cases import open_settings

NOBODY = ['setpriv', '--reuid=65534', '--regid=65534', '--clear-groups', 'sh', '-c']


def as_nobody(script):
    done = subprocess.run(NOBODY + [script], capture_output=True, text=True)
    if done.returncode != 0:
        raise CaseFailed('as nobody: %s: %s' % (script, done.stderr))


def take_backup(b, sid):
    """Backup from the settings menu; the text of the page it leads to."""
    open_settings(b, sid)
    b.driver.find_element(By.LINK_TEXT, 'Backup').click()
    b.wait(lambda d: 'Download Backup File:' in b.text() or 'Cannot save' in b.text(), 'the backup page')
    return b.text()


def error_count(b):
    """The server's errors the page's menu counts (0 when it shows none)."""
    shown = b.driver.find_elements(By.CSS_SELECTOR, '#header a.menu_errors')
    return int(shown[0].text.split()[0]) if shown else 0


def ok_leads_to(b, text, what):
    """The page's OK is there and leads to the page that shows text."""
    ok = b.driver.find_elements(By.LINK_TEXT, 'OK')
    b.check(len(ok) == 1, what + ' has its OK')
    if ok:
        ok[0].click()
        b.wait_text(text)


def style_loads(b, when):
    answer = b.fetch('resources/quorvella.css')
    b.check(answer['status'] == 200 and answer['type'].startswith('text/css') and '#header' in answer['text'],
            'the style sheet loads ' + when)


def case_secrets(b):
    info = b.info
    data = info['data']
    downloads = os.path.join(data, 'web-downloads')
    aside = downloads + '.aside'
    b.login_admin()
    sid = b.sid()

    # The web's own files, written by its pages before the folder is opened.
    page = take_backup(b, sid)
    b.check('Download Backup File:' in page, 'the backup is saved: ' + page)
    backup = b.driver.find_element(By.PARTIAL_LINK_TEXT, 'quorvella_backup_').text
    kind, saved_backup = download(b, 'resources/' + backup)
    b.check(saved_backup.startswith(b'QVXF'), 'the backup comes down (%s)' % kind)
    document = save_as(b, sid, info['report'], 'HTML Report', 'Mine').rsplit('/', 1)[1]
    report = 'report_%06d.qvr' % info['report']
    upload = os.path.join(info['work'], 'upload.qvx')
    with open(upload, 'wb') as file:
        file.write(saved_backup)

    # The secrets as the server keeps them (one it has not written yet
    # stands in, as root's own 0600 file).
    secrets = {}
    for name in info['secrets']:
        path = os.path.join(data, name)
        if not os.path.exists(path):
            with open(path, 'w', encoding='utf-8') as file:
                file.write('stand-in of the server\'s ' + name)
            os.chmod(path, 0o600)
        with open(path, 'rb') as file:
            secrets[name] = file.read()

    # The data folder opened while the server runs; nobody swaps his folder
    # in and moves the secrets there, under a name of his and under the
    # names the pages write.
    mode = stat.S_IMODE(os.stat(data).st_mode)
    os.chmod(data, 0o777)
    placed = {'secret.key': 'loot.txt', 'known-logins': backup,
              'initial-admin-password': 'quorvella_message_log.txt'}
    as_nobody('mv %s %s && mkdir -m 0777 %s' % (downloads, aside, downloads))
    for name, at in placed.items():
        as_nobody('mv %s %s' % (os.path.join(data, name), os.path.join(downloads, at)))
    style_loads(b, 'with the folder open')

    # Every route of the web, as the administrator: each refused, and said so.
    routes = ['resources/' + at for at in placed.values()] + ['reports/' + report, 'reports/' + document]
    for route in routes:
        kind, body = download(b, route)
        b.check(not any(secret in body for secret in secrets.values()) and b'refused' in body,
                route + ' is refused: %r' % body[:300])
    b.open('resources/loot.txt')
    b.wait_text('refused')
    b.check(data + ' is writable by other users (mode 0777)' in b.text(), 'the page says why: ' + b.text())
    b.check(b.driver.find_element(By.ID, 'header').value_of_css_property('position') == 'fixed',
            'the refusal has the page\'s style')
    b.shot('download_refused')
    b.driver.find_element(By.LINK_TEXT, 'Home').click()
    b.wait_text('Quorvella Status')

    # A name the route never serves (a dot name): refused on a page of the
    # session, its menu there and its OK back to the session's pages.
    b.open('resources/.hidden')
    b.wait_text('Resource does not exist')
    b.check(b.driver.find_elements(By.LINK_TEXT, 'Logout'), 'the dot-name refusal has the menu')
    b.shot('dot_name_refused')
    ok_leads_to(b, 'Quorvella Status', 'the dot-name refusal')

    # No page writes into his folder: a backup and a restore are refused,
    # each once in the server's errors, each page with its way back.
    open_settings(b, sid)
    before = error_count(b)
    page = take_backup(b, sid)
    b.check('Cannot save backup configuration file: ' + data + ' is writable by other users' in page,
            'the backup is refused: ' + page)
    b.check(error_count(b) == before + 1, 'the refused backup is one error: %d, then %d' % (before, error_count(b)))
    b.shot('backup_refused')
    ok_leads_to(b, 'Quorvella Settings', 'the refused backup')
    b.driver.find_element(By.LINK_TEXT, 'Restore').click()
    b.wait_text('Backup File:')
    b.driver.find_element(By.NAME, 'backup_file').send_keys(upload)
    b.driver.find_element(By.CSS_SELECTOR, "input[type=submit][value='Restore']").click()
    b.wait_text('Cannot create restore file:')
    b.shot('restore_refused')
    ok_leads_to(b, 'Quorvella Status', 'the refused restore')
    b.check(sorted(os.listdir(downloads)) == sorted(placed.values()),
            'nothing is written into his folder: %r' % os.listdir(downloads))

    # The folder put right: the secrets back, his folder gone, the data
    # folder the server's alone again.
    for name, at in placed.items():
        os.rename(os.path.join(downloads, at), os.path.join(data, name))
    os.rmdir(downloads)
    os.rename(aside, downloads)
    os.chmod(data, mode)
    for name in info['secrets']:
        with open(os.path.join(data, name), 'rb') as file:
            b.check(file.read() == secrets[name], name + ' is back as it was')

    # The web's own files come down again, and new ones are written.
    style_loads(b, 'once the folder is put right')
    kind, body = download(b, 'resources/' + backup)
    b.check(body == saved_backup, 'the backup comes down again')
    kind, body = download(b, 'reports/' + document)
    b.check(b'Mine' in body, 'the saved document comes down again')
    kind, body = download(b, 'reports/' + report)
    b.check(body.startswith(b'QVR'), 'the report comes down again: %r' % body[:40])
    page = take_backup(b, sid)
    b.check('Download Backup File:' in page, 'a new backup is saved: ' + page)
    kind, body = download(b, 'resources/' + backup)
    b.check(body.startswith(b'QVXF'), 'the new backup comes down')
