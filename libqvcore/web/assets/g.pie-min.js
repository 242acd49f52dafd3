// The report pages' pie chart: slices of a share in percent each, with a
// legend. The largest slices are drawn one by one, the rest as "Other".
var qvPieSlices = 11;

function qvPieChart(container, items) {
  var shown = [];
  var other = 0;
  for (var i = 0; i < items.length; i++) {
    if (!(items[i][1] > 0)) continue;
    if (shown.length < qvPieSlices) shown.push(items[i]); else other += items[i][1];
  }
  if (other > 0) shown.push(['Other', other]);
  var width = 720, height = 300, radius = 120, cx = 140, cy = 150;
  var svg = qvSvg.canvas(container, width, Math.max(height, shown.length * 20 + 40));
  svg.setAttribute('class', 'pie_chart');
  var total = 0;
  for (var j = 0; j < shown.length; j++) total += shown[j][1];
  if (total <= 0) {
    qvSvg.make('circle', {cx: cx, cy: cy, r: radius, fill: '#e4e9ef', stroke: '#c3cfdb'}, svg);
    return svg;
  }
  var angle = -Math.PI / 2;
  for (var k = 0; k < shown.length; k++) {
    var sweep = shown[k][1] / total * 2 * Math.PI;
    var colour = qvChartColour(k);
    if (sweep >= 2 * Math.PI - 1e-9) {
      qvSvg.make('circle', {cx: cx, cy: cy, r: radius, fill: colour, 'class': 'pie_slice'}, svg);
    } else {
      var x1 = cx + radius * Math.cos(angle), y1 = cy + radius * Math.sin(angle);
      var x2 = cx + radius * Math.cos(angle + sweep), y2 = cy + radius * Math.sin(angle + sweep);
      var path = 'M' + cx + ',' + cy + ' L' + x1.toFixed(2) + ',' + y1.toFixed(2) + ' A' + radius + ',' + radius +
                 ' 0 ' + (sweep > Math.PI ? 1 : 0) + ',1 ' + x2.toFixed(2) + ',' + y2.toFixed(2) + ' Z';
      qvSvg.make('path', {d: path, fill: colour, stroke: '#ffffff', 'stroke-width': 1, 'class': 'pie_slice'}, svg);
    }
    angle += sweep;
  }
  var labels = [];
  for (var m = 0; m < shown.length; m++) labels.push(shown[m][0]);
  qvChartLegend(svg, 300, 30, labels, 20);
  return svg;
}

// Draws the hidden table tableId into the element targetId.
function qvPieChartFromTable(tableId, targetId) {
  var target = document.getElementById(targetId);
  if (!target) return null;
  return qvPieChart(target, qvSvg.rows(tableId));
}
