// Colours and the legend the report pages' charts share.
var qvChartColours = ['#2f6db0', '#e0892b', '#3a9e4f', '#c0392b', '#8e5cb5', '#17a2b8', '#d4b227', '#7f8c8d',
                      '#e56aa6', '#5d7f2e', '#a0522d', '#4b5fc4'];

function qvChartColour(index) {
  return qvChartColours[index % qvChartColours.length];
}

// A legend of coloured boxes and labels from (x, y) down, one line per item.
function qvChartLegend(svg, x, y, labels, lineHeight) {
  for (var i = 0; i < labels.length; i++) {
    var top = y + i * lineHeight;
    qvSvg.make('rect', {x: x, y: top, width: 12, height: 12, fill: qvChartColour(i), 'class': 'legend_box'}, svg);
    qvSvg.text(svg, x + 18, top + 10, labels[i], {'font-size': 12, 'class': 'legend_text'});
  }
}
