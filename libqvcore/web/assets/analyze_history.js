// The history page's line chart from its hidden tables: 'history_data'
// (index, value) and 'yaxis_format' (the axis bounds and tick labels).
function updateHistoryChart() {
  var target = document.getElementById('history_chart_data') || document.getElementById('history_chart');
  var format = document.getElementById('yaxis_format');
  if (!target || !format) return;
  var values = [];
  var data = qvSvg.rows('history_data');
  for (var i = 0; i < data.length; i++) values.push(parseFloat(data[i][2]) || 0);
  var ticks = [];
  var rows = qvSvg.rows('yaxis_format');
  for (var j = 0; j < rows.length; j++) ticks.push([parseFloat(rows[j][0]) || 0, rows[j][2]]);
  qvLineChart(target, values, {min: parseFloat(format.getAttribute('min')) || 0,
                               max: parseFloat(format.getAttribute('max')) || 0, ticks: ticks});
}
