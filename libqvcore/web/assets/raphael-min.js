// The drawing base of the report pages' charts: SVG elements made and
// filled through the DOM only (texts go in as text, never as markup).
var qvSvg = (function () {
  var ns = 'http://www.w3.org/2000/svg';
  function make(name, attributes, parent) {
    var element = document.createElementNS(ns, name);
    for (var key in attributes) {
      if (Object.prototype.hasOwnProperty.call(attributes, key)) element.setAttribute(key, String(attributes[key]));
    }
    if (parent) parent.appendChild(element);
    return element;
  }
  function text(parent, x, y, content, attributes) {
    var element = make('text', attributes || {}, parent);
    element.setAttribute('x', x);
    element.setAttribute('y', y);
    element.textContent = content;
    return element;
  }
  function canvas(container, width, height) {
    while (container.firstChild) container.removeChild(container.firstChild);
    return make('svg', {width: width, height: height, viewBox: '0 0 ' + width + ' ' + height}, container);
  }
  // The rows of a hidden data table: [first cell text, number of the second].
  function rows(tableId) {
    var table = document.getElementById(tableId);
    var out = [];
    if (!table) return out;
    var trs = table.getElementsByTagName('tr');
    for (var i = 0; i < trs.length; i++) {
      var cells = trs[i].getElementsByTagName('td');
      if (cells.length < 2) continue;
      out.push([cells[0].textContent, parseFloat(cells[1].textContent) || 0, cells[1].textContent]);
    }
    return out;
  }
  return {make: make, text: text, canvas: canvas, rows: rows};
})();
