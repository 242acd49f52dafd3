// The periodic job form: the time of day matters for days and weeks, the
// day of the week for weeks only; the other fields are hidden.

function jobTimeUnitsChanged() {
  var units = document.getElementById('job_units');
  if (!units) return;
  var value = units.value;
  var at = document.getElementById('job_time_at');
  var on = document.getElementById('job_day_on');
  if (at) at.style.display = value === '3' || value === '4' ? '' : 'none';
  if (on) on.style.display = value === '4' ? '' : 'none';
}
