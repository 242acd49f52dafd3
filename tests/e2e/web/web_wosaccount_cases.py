"""Browser case of an operating-system account without a server record: it
logs in through the login form and walks every page of the web interface,
which must show it no more than the control port gives it. Run through
browser.py ("web_wosaccount_cases:case_walk").
"""

import html
import re

from selenium.webdriver.common.by import By


def header_targets(b):
    """The pages the header's menu leads to, by name."""
    links = b.driver.find_elements(By.CSS_SELECTOR, '#header a')
    return sorted(re.sub(r'[?#].*$', '', link.get_attribute('href')).rsplit('/', 1)[-1] for link in links)


def shows_nothing_hidden(b, text, where):
    for secret in b.info['forbidden']:
        b.check(secret not in text and html.escape(secret, quote=True) not in text,
                where + ' shows nothing of ' + repr(secret))


def case_walk(b):
    info = b.info
    guest = info['guest']
    b.login(guest['user'], guest['password'])
    b.wait_text('Quorvella Status')
    sid = b.sid()
    b.shot('os_account_status')

    # The status page: the names the control port gives, states and totals;
    # a header that offers only what the account may open.
    b.check(header_targets(b) == ['logout', 'status'], 'the header offers Home and Logout only: %r' % header_targets(b))
    rows = b.driver.find_elements(By.CSS_SELECTOR, '#commands_table tr')
    listed = sorted(row.find_elements(By.TAG_NAME, 'td')[1].text for row in rows)
    b.check(listed == sorted(info['names']), 'the status page lists the commands by name: %r' % listed)
    page = b.fetch('status?sid=' + sid)
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, '.toolbar a'), 'no toolbar of pages it may not open')
    b.check(not b.driver.find_elements(By.CSS_SELECTOR, '#commands_table a'), 'no link in the command rows')
    token = re.search(r"logout\?sid=[^&']*&token=([^'&]+)'", page['text'])
    b.check(token is not None, 'the logout link carries a token')
    token = token.group(1) if token else ''

    # Every page and download, with the parameters its handler reads: the
    # status and its feed are served, everything else is refused naming a
    # permission (or, for a file, answered as a missing one).
    for route in info['routes']:
        url = route.replace('{sid}', sid).replace('{token}', token)
        answer = b.fetch(url)
        text = answer['text']
        shows_nothing_hidden(b, text, route)
        name = re.sub(r'[?].*$', '', route)
        if name in info['served']:
            b.check(answer['status'] == 200 and 'has been denied' not in text, route + ' is served')
            continue
        if name.startswith('resources/'):
            b.check('Resource does not exist' in text, route + ' answers as a missing file: ' + text[:200])
            continue
        denied = re.search(r"Permission to '([^']*)' has been denied\.", text)
        b.check(denied is not None, route + ' is refused: ' + text[:200])
        if denied:
            b.check(denied.group(1) in info['rights'], route + ' names a permission, not ' + repr(denied.group(1)))

    feed = b.feed('commands?sid=' + sid)
    b.check(sorted(item.get('name') for item in feed.iter('command')) == sorted(info['names']),
            'the feed names the commands the control port names')

    b.driver.find_element(By.LINK_TEXT, 'Logout').click()
    b.wait(lambda d: d.find_elements(By.NAME, 'password'), 'the login page after logout')
