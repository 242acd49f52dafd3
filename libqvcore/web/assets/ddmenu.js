// Drop-down menus: an anchor of the menu class whose rel reads "ID[click]"
// or "ID[hover]" opens the element ID (a list of links) under itself. A
// click elsewhere, or Escape, closes it.
var anylinkcssmenu = {
  open: null,

  init: function (menuClass) {
    var self = this;
    var start = function () { self.bind(menuClass); };
    if (document.readyState === 'loading')
      document.addEventListener('DOMContentLoaded', start);
    else
      start();
  },

  bind: function (menuClass) {
    var self = this;
    var anchors = document.getElementsByClassName(menuClass);
    for (var i = 0; i < anchors.length; i++) {
      var anchor = anchors[i];
      var match = /^([^\[]+)\[(click|hover)\]$/.exec(anchor.getAttribute('rel') || '');
      if (!match) continue;
      var menu = document.getElementById(match[1]);
      if (!menu) continue;
      (function (anchor, menu, mode) {
        anchor.addEventListener('click', function (event) {
          event.preventDefault();
          event.stopPropagation();
          if (self.open === menu) self.hide(); else self.show(anchor, menu);
        });
        if (mode === 'hover')
          anchor.addEventListener('mouseenter', function () { self.show(anchor, menu); });
      })(anchor, menu, match[2]);
    }
    document.addEventListener('click', function (event) {
      if (self.open && !self.open.contains(event.target)) self.hide();
    });
    document.addEventListener('keydown', function (event) {
      if (event.key === 'Escape') self.hide();
    });
  },

  show: function (anchor, menu) {
    this.hide();
    var box = anchor.getBoundingClientRect();
    menu.style.left = (box.left + window.pageXOffset) + 'px';
    menu.style.top = (box.bottom + window.pageYOffset + 2) + 'px';
    menu.style.visibility = 'visible';
    this.open = menu;
  },

  hide: function () {
    if (this.open) this.open.style.visibility = 'hidden';
    this.open = null;
  }
};

// The pages' menus are of the class 'ddmenu'.
anylinkcssmenu.init('ddmenu');
