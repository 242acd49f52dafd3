// The hosts analysis page's pie chart.
function updatePieChart() {
  qvPieChartFromTable('chart_data', 'hosts_chart');
}
