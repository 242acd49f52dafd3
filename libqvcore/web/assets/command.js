// The options form of a command: the report file and its format count only
// while "Always Save" is ticked, and saving to the SQL database takes no file.
function saveReportClicked() {
  var save = document.getElementById('command_save_report');
  var format = document.getElementById('command_report_format');
  if (!save || !format) return;
  format.disabled = !save.checked;
  reportFormatChanged();
}

function reportFormatChanged() {
  var save = document.getElementById('command_save_report');
  var format = document.getElementById('command_report_format');
  var file = document.getElementById('command_report_file');
  if (!save || !format || !file) return;
  // 4: the report goes to the SQL database.
  file.disabled = !save.checked || format.value === '4';
}
