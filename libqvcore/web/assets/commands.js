// The status page's command table, kept current: the page polls the
// "commands" feed of its own session and updates each row in place (icon,
// status, files, space, errors, the start or stop link). When the list of
// commands itself changed (another count or another list status) the page
// is loaded again. Texts from the feed go in as text, never as markup.

var qvCommandsInterval = 2000;

function scheduleCommandsUpdate() {
  window.setTimeout(updateCommands, qvCommandsInterval);
}

function updateCommands() {
  var caption = document.getElementById('commands_status');
  if (!caption) return;
  var sid = caption.getAttribute('sid');
  if (!sid || sid === 'NA') return;
  var request = new XMLHttpRequest();
  request.open('GET', 'commands?sid=' + encodeURIComponent(sid), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var xml = request.responseXML;
    if (request.status === 200 && (!xml || !xml.documentElement || xml.documentElement.nodeName !== 'commands')) {
      // The session has ended: the feed answers with a message page.
      return;
    }
    if (request.status === 200) applyCommands(xml.documentElement, caption);
    scheduleCommandsUpdate();
  };
  request.send();
}

// A task counts as active while it waits, runs or is paused.
function qvIsActive(tid, tstatus) {
  if (tid === '4294967295') return false;
  return tstatus === '10' || tstatus === '11' || tstatus === '12' || tstatus === '14';
}

function qvSetText(cell, text) {
  if (cell && cell.textContent !== text) cell.textContent = text;
}

function applyCommands(root, caption) {
  var stime = document.getElementById('stime');
  if (stime) qvSetText(stime, root.getAttribute('stime') || '');
  var table = document.getElementById('commands_table');
  var rows = table ? table.rows.length : 0;
  var count = parseInt(root.getAttribute('ccount') || '0', 10);
  if (root.getAttribute('cstatus') !== caption.getAttribute('cstatus') || count !== rows) {
    window.location.reload();
    return;
  }
  var items = root.getElementsByTagName('command');
  for (var i = 0; i < items.length; i++) {
    var item = items[i];
    var id = item.getAttribute('id');
    var row = null;
    for (var r = 0; r < rows; r++) {
      if (table.rows[r].getAttribute('cid') === id) {
        row = table.rows[r];
        break;
      }
    }
    if (!row || row.cells.length < 8) continue;
    var icon = row.cells[0].getElementsByTagName('img')[0];
    var source = item.getAttribute('icon') || '';
    if (icon && icon.getAttribute('src') !== source) icon.setAttribute('src', source);
    qvSetText(row.cells[3], item.textContent);
    qvSetText(row.cells[4], item.getAttribute('files') || '');
    qvSetText(row.cells[5], item.getAttribute('space') || '');
    qvSetText(row.cells[6], item.getAttribute('errors') || '');
    var control = document.getElementById('ctrl_' + id);
    if (control) {
      var active = qvIsActive(item.getAttribute('tid'), item.getAttribute('tstatus'));
      var href = control.getAttribute('href') || '';
      var image = control.getElementsByTagName('img')[0];
      if (active && href.indexOf('start_command') === 0) {
        control.setAttribute('href', 'stop_command' + href.substring('start_command'.length));
        if (image) image.setAttribute('src', 'resources/stop_16px.png');
      } else if (!active && href.indexOf('stop_command') === 0) {
        control.setAttribute('href', 'start_command' + href.substring('stop_command'.length));
        if (image) image.setAttribute('src', 'resources/start_16px.png');
      }
    }
  }
}
