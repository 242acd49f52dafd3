// The command page's status, kept current: the page polls the
// "command_status" feed for its command with its own session and updates
// the status table and the picture beside it. Texts from the feed go in as
// text, never as markup.

var qvCommandStatusInterval = 2000;

function scheduleCommandStatusUpdate() {
  window.setTimeout(updateCommandStatus, qvCommandStatusInterval);
}

function qvSessionId() {
  var pairs = window.location.search.substring(1).split('&');
  for (var i = 0; i < pairs.length; i++) {
    var at = pairs[i].indexOf('=');
    if (at > 0 && pairs[i].substring(0, at) === 'sid') return pairs[i].substring(at + 1);
  }
  return '';
}

function updateCommandStatus() {
  var table = document.getElementById('command');
  if (!table) return;
  var cid = table.getAttribute('cid');
  var sid = qvSessionId();
  if (!cid || !sid) return;
  var request = new XMLHttpRequest();
  request.open('GET', 'command_status?sid=' + encodeURIComponent(sid) + '&cid=' + encodeURIComponent(cid), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var xml = request.responseXML;
    if (request.status === 200 && (!xml || !xml.documentElement || xml.documentElement.nodeName !== 'command')) {
      // The session has ended: the feed answers with a message page.
      return;
    }
    if (request.status === 200) applyCommandStatus(xml.documentElement);
    scheduleCommandStatusUpdate();
  };
  request.send();
}

function qvSetCell(id, text) {
  var cell = document.getElementById(id);
  if (cell && cell.textContent !== text) cell.textContent = text;
}

function applyCommandStatus(item) {
  qvSetCell('stime', item.getAttribute('stime') || '');
  qvSetCell('status_name', item.textContent);
  qvSetCell('status_files', item.getAttribute('files') || '');
  qvSetCell('status_space', item.getAttribute('space') || '');
  qvSetCell('status_errors', item.getAttribute('errors') || '');
  var picture = document.getElementById('status_picture');
  if (picture) {
    var status = item.getAttribute('tstatus');
    var source = status === '11' ? 'resources/active_64px.gif'
               : status === '14' ? 'resources/pending_64px.gif'
                                 : 'resources/quorvella_64px.png';
    if (picture.getAttribute('src') !== source) picture.setAttribute('src', source);
  }
}
