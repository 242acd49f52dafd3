// The rule form: the rows of a rule type follow the type and operator the
// user picks (as the server draws them), and saveRule submits the form,
// naming the picker to open when a button asks for one.

function ruleElement(id) {
  return document.getElementById(id);
}

function selectedValue(select) {
  if (!select || select.selectedIndex < 0) return -1;
  return parseInt(select.options[select.selectedIndex].value, 10);
}

function isAgeType(type) {
  return type >= 8 && type <= 10;
}

function isCalendarOp(op) {
  return op >= 14 && op <= 17;
}

function unitsRowStyle(type, op) {
  return type === 7 || (isAgeType(type) && !isCalendarOp(op)) ? 'table-row' : 'none';
}

function valueRowStyle(type, op) {
  return isAgeType(type) && isCalendarOp(op) ? 'none' : 'table-row';
}

function secondValueStyle(type, op) {
  if (type === 12) return 'table-row';
  var ranged = (type >= 7 && type <= 10) || (type >= 15 && type <= 17) || type === 24;
  return ranged && (op === 5 || op === 6) ? 'table-row' : 'none';
}

function hasPicker(type) {
  return type === 0 || type === 11 || type === 14;
}

// Copies the options of a hidden template select into target, keeping the
// chosen value when the new list has it.
function fillOptions(target, template, allowed) {
  var keep = target.selectedIndex >= 0 ? target.options[target.selectedIndex].value : null;
  while (target.options.length > 0) target.remove(0);
  for (var i = 0; i < template.options.length; i++) {
    var source = template.options[i];
    if (allowed && allowed.indexOf(source.value) < 0) continue;
    var option = document.createElement('option');
    option.value = source.value;
    option.text = source.text;
    if (source.value === keep) option.selected = true;
    target.add(option);
  }
}

function ruleOperatorChanged() {
  var type = selectedValue(ruleElement('rule_type'));
  var op = selectedValue(ruleElement('rule_operator'));
  ruleElement('operator_row').style.display = type === 0 ? 'none' : 'table-row';
  ruleElement('value_row').style.display = valueRowStyle(type, op);
  ruleElement('value2_row').style.display = secondValueStyle(type, op);
  ruleElement('units_row').style.display = unitsRowStyle(type, op);
}

function ruleTypeChanged() {
  var typeSelect = ruleElement('rule_type');
  var type = selectedValue(typeSelect);
  var chosen = typeSelect.options[typeSelect.selectedIndex];
  var ops = chosen.getAttribute('data-ops');
  fillOptions(ruleElement('rule_operator'), ruleElement('rule_all_operators'), ops ? ops.split(',') : []);
  fillOptions(ruleElement('rule_units'), ruleElement(isAgeType(type) ? 'rule_time_units' : 'rule_size_units'), null);
  ruleElement('value_label').textContent = chosen.getAttribute('data-label') + ':';
  ruleElement('value2_label').textContent = (type === 12 ? 'Position' : 'To') + ':';
  var value = ruleElement('rule_value');
  // A picker's value means nothing to another type, and the reverse.
  var old = parseInt(typeSelect.getAttribute('data-type'), 10);
  if (old !== type && (hasPicker(old) || hasPicker(type))) value.value = type === 11 ? '0' : '';
  typeSelect.setAttribute('data-type', String(type));
  value.style.width = hasPicker(type) ? '208px' : '275px';
  value.readOnly = hasPicker(type);
  ruleElement('select_value').style.display = hasPicker(type) ? 'inline' : 'none';
  ruleElement('select_tag').style.display = type === 18 ? 'inline' : 'none';
  ruleOperatorChanged();
}

// The picker of the rule's type: nested rules, attributes or a category.
function selectRuleValue() {
  var type = selectedValue(ruleElement('rule_type'));
  if (type === 0) saveRule('SELECT-NESTED-RULES');
  else if (type === 11) saveRule('SELECT-ATTRIBUTES');
  else if (type === 14) saveRule('SELECT-CATEGORY');
}

function saveRule(mode) {
  var form = document.forms['rule_form'];
  ruleElement('submit_mode').value = mode ? mode : 'SAVE';
  form.submit();
}

// The attribute picker: the checked bits as one number.
function attributesChanged() {
  var bits = 0;
  var boxes = document.querySelectorAll('input.rule_attribute');
  for (var i = 0; i < boxes.length; i++)
    if (boxes[i].checked) bits |= parseInt(boxes[i].value, 10);
  ruleElement('rule_value').value = String(bits >>> 0);
}

// The category picker: the classes of the chosen module, from the
// "plugin_get_categories" feed of this session.
function pluginChanged() {
  var plugin = ruleElement('rule_plugin');
  var list = ruleElement('rule_value');
  if (!plugin || !list) return;
  var match = /[?&]sid=([0-9a-f]+)/.exec(window.location.search);
  if (!match) return;
  var current = list.getAttribute('data-current');
  var request = new XMLHttpRequest();
  request.open('GET', 'plugin_get_categories?sid=' + match[1] + '&plugin=' +
               encodeURIComponent(plugin.options[plugin.selectedIndex].value), true);
  request.onreadystatechange = function () {
    if (request.readyState !== 4 || request.status !== 200) return;
    var xml = request.responseXML;
    if (!xml || !xml.documentElement || xml.documentElement.nodeName !== 'categories') return;
    var items = xml.documentElement.getElementsByTagName('category');
    while (list.options.length > 0) list.remove(0);
    for (var i = 0; i < items.length; i++) {
      var option = document.createElement('option');
      option.value = option.text = items[i].textContent;
      if (option.value === current || (!current && i === 0)) option.selected = true;
      list.add(option);
    }
  };
  request.send();
}
