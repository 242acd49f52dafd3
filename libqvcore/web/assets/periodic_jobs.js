// The periodic jobs page keeps its status column current: it polls the
// "get_jobs_status" feed of its own session and writes each job's status
// into the row that carries the job's id. When the feed lists other jobs
// than the table (one added or deleted elsewhere) the page is loaded again.
// Texts from the feed go in as text, never as markup.

var qvJobsInterval = 2000;

function schedulePeriodicJobsUpdate() {
  window.setTimeout(updatePeriodicJobs, qvJobsInterval);
}

function qvJobsSessionId() {
  var match = /[?&]sid=([^&#]*)/.exec(window.location.search);
  return match ? decodeURIComponent(match[1]) : '';
}

function updatePeriodicJobs() {
  var sid = qvJobsSessionId();
  if (!sid) return;
  var request = new XMLHttpRequest();
  request.open('GET', 'get_jobs_status?sid=' + encodeURIComponent(sid), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var xml = request.responseXML;
    if (request.status === 200 && (!xml || !xml.documentElement || xml.documentElement.nodeName !== 'jobs')) {
      // The session has ended: the feed answers with a message page.
      return;
    }
    if (request.status === 200 && !applyJobs(xml.documentElement)) return;
    schedulePeriodicJobsUpdate();
  };
  request.send();
}

// Writes the feed into the table; false when the page is being reloaded.
function applyJobs(root) {
  var stime = document.getElementById('stime');
  var time = root.getAttribute('stime') || '';
  if (stime && stime.textContent !== time) stime.textContent = time;
  var rows = {};
  var count = 0;
  var table = document.getElementById('periodic_jobs');
  if (table) {
    for (var r = 0; r < table.rows.length; r++) {
      var jid = table.rows[r].getAttribute('jid');
      if (jid !== null) {
        rows[jid] = table.rows[r];
        count++;
      }
    }
  }
  var items = root.getElementsByTagName('job');
  if (items.length !== count) {
    window.location.reload();
    return false;
  }
  for (var i = 0; i < items.length; i++) {
    var row = rows[items[i].getAttribute('id')];
    if (!row) {
      window.location.reload();
      return false;
    }
    var cell = row.cells[1];
    if (cell && cell.textContent !== items[i].textContent) cell.textContent = items[i].textContent;
  }
  return true;
}
