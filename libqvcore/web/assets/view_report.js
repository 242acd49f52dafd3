// The report browser's pie chart of the shown directory.
function updatePieCharts() {
  qvPieChartFromTable('chart_data', 'chart');
}
