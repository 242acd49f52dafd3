// The history page's line chart from its hidden tables: 'history_data'
// (index, value, "date time") and 'yaxis_format' (the axis bounds and tick labels).
function qvHistoryRows(tableId) {
  var table = document.getElementById(tableId);
  var out = [];
  if (!table) return out;
  var rows = table.getElementsByTagName('tr');
  for (var i = 0; i < rows.length; i++) {
    var cells = rows[i].getElementsByTagName('td');
    if (cells.length >= 2)
      out.push([cells[0].textContent, cells[1].textContent, cells.length >= 3 ? cells[2].textContent : '']);
  }
  return out;
}

function updateHistoryChart() {
  var target = document.getElementById('history_chart_data') || document.getElementById('history_chart');
  var format = document.getElementById('yaxis_format');
  if (!target || !format) return;
  var values = [];
  var labels = [];
  var data = qvHistoryRows('history_data');
  for (var i = 0; i < data.length; i++) {
    values.push(parseFloat(data[i][1]) || 0);
    var space = data[i][2].indexOf(' ');
    labels.push(space < 0 ? [data[i][2], ''] : [data[i][2].substring(0, space), data[i][2].substring(space + 1)]);
  }
  var ticks = [];
  var rows = qvHistoryRows('yaxis_format');
  for (var j = 0; j < rows.length; j++) ticks.push([parseFloat(rows[j][0]) || 0, rows[j][1]]);
  qvLine.draw(target, values, {min: parseFloat(format.getAttribute('min')) || 0,
                               max: parseFloat(format.getAttribute('max')) || 0, ticks: ticks,
                               labels: labels});
}
