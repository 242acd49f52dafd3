// The users analysis page's pie chart.
function updatePieChart() {
  qvPieChartFromTable('chart_data', 'users_chart');
}
