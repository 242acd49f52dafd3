// The action form: the condition directory is asked for only when the
// condition looks at a directory, and the action value only when the
// action takes one (the report to the SQL database takes none).

function actionElement(id) {
  return document.getElementById(id);
}

function actionSelected(id) {
  var select = actionElement(id);
  if (!select || select.selectedIndex < 0) return -1;
  return parseInt(select.options[select.selectedIndex].value, 10);
}

function condModeChanged() {
  var directory = actionElement('action_cond_dir');
  if (directory) directory.disabled = actionSelected('action_cond_mode') === 0;
  condUnitsChanged();
  actionTypeChanged();
}

// Free space is a property of the whole disk: a value above 100 makes no
// sense for a percentage, so the field says what it holds.
function condUnitsChanged() {
  var value = document.querySelector('input.action_cond_value');
  if (value) value.title = actionSelected('action_cond_units') === 7 ? 'Percent (0-100)' : '';
}

function actionTypeChanged() {
  var value = actionElement('action_value');
  if (value) value.disabled = actionSelected('action_type') === 9;
}
