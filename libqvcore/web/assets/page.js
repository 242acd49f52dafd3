// What the pages' controls do, bound here from their markup: the pages
// carry no script of their own (their policy runs only the server's script
// files), only these attributes.
//   <body data-onload='f'>          f() once the page has loaded
//   data-go='url'                   a click goes to url
//   data-back                       a click goes back in the history
//   data-click='f', data-change='f' f(arg) on a click or a change, with the
//                                   element as this and data-arg as arg
//   data-submit='n'                 a click (a change for a list) sets the
//                                   form's submit_mode to n, when n is not
//                                   empty, and submits the form
(function () {
  'use strict';

  function call(name, element) {
    var f = window[name];
    if (typeof f === 'function') f.call(element, element.getAttribute('data-arg'));
  }

  function submit(element) {
    var form = element.form;
    if (!form) return;
    var mode = element.getAttribute('data-submit');
    if (mode && form.submit_mode) form.submit_mode.value = mode;
    form.submit();
  }

  function isList(element) {
    return element.tagName === 'SELECT';
  }

  function find(target, kind) {
    for (var at = target; at && at.nodeType === 1; at = at.parentNode) {
      if (kind === 'click' && (at.hasAttribute('data-go') || at.hasAttribute('data-back') ||
                               at.hasAttribute('data-click') || (at.hasAttribute('data-submit') && !isList(at))))
        return at;
      if (kind === 'change' && (at.hasAttribute('data-change') || (at.hasAttribute('data-submit') && isList(at))))
        return at;
    }
    return null;
  }

  // Taken on the way down (capture), so that an event that does not bubble
  // reaches its control too.
  document.addEventListener('click', function (event) {
    var element = find(event.target, 'click');
    if (!element || element.disabled) return;
    if (element.hasAttribute('data-go')) {
      window.location = element.getAttribute('data-go');
    } else if (element.hasAttribute('data-back')) {
      window.history.back();
    } else if (element.hasAttribute('data-click')) {
      call(element.getAttribute('data-click'), element);
    } else {
      submit(element);
    }
  }, true);

  document.addEventListener('change', function (event) {
    var element = find(event.target, 'change');
    if (!element) return;
    if (element.hasAttribute('data-change'))
      call(element.getAttribute('data-change'), element);
    else
      submit(element);
  }, true);

  window.addEventListener('load', function () {
    var name = document.body ? document.body.getAttribute('data-onload') : null;
    if (name) call(name, document.body);
  });
})();
