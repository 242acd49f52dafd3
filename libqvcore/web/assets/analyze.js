// The analyze form: the locations field counts only for "Analyze
// Directories or Network Shares".
function analyzeLocationsModeChanged() {
  var mode = document.getElementById('analyze_locations_mode');
  var value = document.getElementById('analyze_locations_value');
  if (!mode || !value) return;
  var typed = mode.value === '1';
  value.disabled = !typed;
  value.placeholder = typed ? 'Directories or shares, separated by ;' : '';
  if (typed) value.focus();
}

function updateAnalyzeControls() {
  analyzeLocationsModeChanged();
}
