// The progress page of a web task, kept current: the page polls the
// "wtask_status" feed of its task with its own session until the task has
// ended, then shows the result (a link when the task offers one) and the
// picture of its end, done or failed. Texts from the feed go in as text,
// never as markup.

var qvWebTaskInterval = 1000;

function scheduleWebTaskUpdate() {
  window.setTimeout(updateWebTaskStatus, qvWebTaskInterval);
}

function updateWebTaskStatus() {
  var caption = document.getElementById('wtask_status');
  if (!caption) return;
  var sid = caption.getAttribute('sid');
  var wt = caption.getAttribute('wt');
  if (!sid || !wt) return;
  var request = new XMLHttpRequest();
  request.open('GET', 'wtask_status?sid=' + encodeURIComponent(sid) + '&wt=' + encodeURIComponent(wt), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4) return;
    var xml = request.responseXML;
    if (request.status !== 200 || !xml || !xml.documentElement || xml.documentElement.nodeName !== 'wtask') {
      // The session or the task is gone: nothing more to follow.
      return;
    }
    if (applyWebTaskStatus(xml.documentElement)) scheduleWebTaskUpdate();
  };
  request.send();
}

// Shows the task's state; true while it still runs.
function applyWebTaskStatus(item) {
  var stime = document.getElementById('stime');
  if (stime) stime.textContent = item.getAttribute('stime') || '';
  var status = item.getAttribute('status');
  var running = status === '10' || status === '11' || status === '14';
  var text = item.textContent;
  var link = item.getAttribute('slink') || '';
  var holder = document.getElementById('status_string');
  if (holder) {
    var current = holder.firstChild;
    var same = link ? current && current.nodeName === 'A' && current.getAttribute('href') === link &&
                      current.textContent === text
                    : holder.childNodes.length <= 1 && holder.textContent === text;
    if (!same) {
      while (holder.firstChild) holder.removeChild(holder.firstChild);
      if (link) {
        var anchor = document.createElement('a');
        anchor.setAttribute('href', link);
        anchor.textContent = text;
        holder.appendChild(anchor);
      } else {
        holder.textContent = text;
      }
    }
  }
  var picture = document.getElementById('status_image');
  if (picture) {
    var source = status === '10' || status === '11' ? 'resources/job_active.gif'
               : status === '0' ? 'resources/job_failed.png' : 'resources/job_completed.png';
    if (picture.getAttribute('src') !== source) picture.setAttribute('src', source);
  }
  return running;
}
