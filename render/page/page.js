// The script of the rendered pages (execution report and time log). It
// stands inline in each page: no file, no server, no network.
//
// Long lists arrive in chunks: small scripts beside the page that call
// TIS.chunk(table, index, text), loaded with <script src> when a part of
// the list is shown, searched or sorted. In text, rows start with \x02,
// fields are separated by \x01, parts of a field by \x03 and \x04.
// Every table keeps only the rows in view (and a margin) in the page.
(function () {
  "use strict";
  var RM = "\x02", FM = "\x01", PM = "\x03", IM = "\x04";
  var TIS = window.TIS = {};
  var D = null;
  var early = {};
  var tables = {};
  var views = [];

  // ------------------------------------------------------------ helpers
  function $(id) { return document.getElementById(id); }
  function el(tag, cls, text) {
    var e = document.createElement(tag);
    if (cls) { e.className = cls; }
    if (text !== undefined && text !== null) { e.textContent = text; }
    return e;
  }
  function group3(s) {
    var out = "";
    while (s.length > 3) { out = "," + s.slice(-3) + out; s = s.slice(0, -3); }
    return s + out;
  }
  // XSLT's format-number with "#,##0" (digits 0) or "#,##0.0" (digits 1).
  function fmt(v, digits) {
    if (v === "" || v === null || v === undefined) { return "-"; }
    var n = typeof v === "number" ? v : Number(String(v).trim());
    if (String(v).trim() === "" || isNaN(n) || !isFinite(n)) { return "-"; }
    var neg = n < 0;
    var s = Math.abs(n).toFixed(digits || 0);
    var dot = s.indexOf(".");
    var whole = dot < 0 ? s : s.slice(0, dot);
    var out = group3(whole) + (dot < 0 ? "" : s.slice(dot));
    return (neg && Number(s) !== 0 ? "-" : "") + out;
  }
  function count(n, one, many) { return fmt(n) + " " + (n === 1 ? one : many); }
  function binarySearch(starts, row) {
    var lo = 0, hi = starts.length - 1;
    while (lo < hi) {
      var mid = (lo + hi + 1) >> 1;
      if (starts[mid] <= row) { lo = mid; } else { hi = mid - 1; }
    }
    return lo;
  }
  function severity(type) {
    if (type === "32") { return ["fatal", "Fatal error"]; }
    if (type === "16") { return ["error", "Error"]; }
    if (type === "8") { return ["warning", "Warning"]; }
    return ["other", "Information"];
  }
  var OBJECT_TYPES = { "1": "Reference", "4": "Instance", "5": "Representation reference",
                       "6": "Representation instance" };
  function objectType(code) { return OBJECT_TYPES.hasOwnProperty(code) ? OBJECT_TYPES[code] : code; }
  function showTime(t) { return String(t || "").replace(/_/g, " ").replace(/\./g, ":"); }

  // ------------------------------------------------------------- chunks
  function Table(name, desc) {
    this.name = name;
    this.rows = desc.rows;
    this.starts = desc.starts;
    this.chunks = new Array(desc.starts.length);
    this.waiting = [];
    this.failed = null;
    for (var k = 0; k < this.starts.length; k++) { this.waiting.push(null); }
  }
  Table.prototype.take = function (k, text) {
    if (k < 0 || k >= this.chunks.length || this.chunks[k]) { return; }
    var offs = [], at = text.indexOf(RM);
    while (at >= 0) { offs.push(at); at = text.indexOf(RM, at + 1); }
    offs.push(text.length);
    this.chunks[k] = { text: text, offs: offs, lower: null };
    var cbs = this.waiting[k];
    this.waiting[k] = null;
    if (cbs) { for (var i = 0; i < cbs.length; i++) { cbs[i](true); } }
  };
  Table.prototype.fileName = function (k) { return this.name + "-" + D.gen + "-" + k + ".js"; };
  Table.prototype.load = function (k, cb) {
    var self = this;
    if (this.chunks[k]) { cb(true); return; }
    if (this.waiting[k]) { this.waiting[k].push(cb); return; }
    this.waiting[k] = [cb];
    var s = document.createElement("script");
    s.src = D.folder + "/" + encodeURIComponent(this.fileName(k));
    s.onerror = function () {
      self.failed = self.fileName(k);
      var cbs = self.waiting[k] || [];
      self.waiting[k] = null;
      problem("The data file " + D.folderName + "/" + self.fileName(k) + " cannot be read: the page and its folder "
              + D.folderName + " belong together, and a newer rendering may have replaced them. Reload the page.");
      for (var i = 0; i < cbs.length; i++) { cbs[i](false); }
    };
    document.head.appendChild(s);
  };
  // Loads chunks first to last (all when not given); progress(done, total).
  Table.prototype.loadRange = function (first, last, progress, done) {
    if (first === undefined) { first = 0; last = this.chunks.length - 1; }
    var left = 0, total = last - first + 1, self = this, ok = true;
    if (total <= 0) { done(true); return; }
    for (var k = first; k <= last; k++) { if (!this.chunks[k]) { left++; } }
    if (left === 0) { done(true); return; }
    var got = total - left;
    for (k = first; k <= last; k++) {
      if (this.chunks[k]) { continue; }
      this.load(k, function (loaded) {
        ok = ok && loaded;
        got++;
        if (progress) { progress(got, total); }
        if (--left === 0) { done(ok); }
      });
    }
  };
  Table.prototype.complete = function () {
    for (var k = 0; k < this.chunks.length; k++) { if (!this.chunks[k]) { return false; } }
    return true;
  };
  // The fields of a row, or null while its chunk is not loaded.
  Table.prototype.fields = function (row) {
    if (row < 0 || row >= this.rows) { return null; }
    var k = binarySearch(this.starts, row), c = this.chunks[k];
    if (!c) { return null; }
    var j = row - this.starts[k];
    return c.text.substring(c.offs[j] + 1, c.offs[j + 1]).split(FM);
  };
  Table.prototype.chunkOfRow = function (row) { return binarySearch(this.starts, row); };
  Table.prototype.each = function (fn) {
    for (var k = 0; k < this.chunks.length; k++) {
      var c = this.chunks[k];
      if (!c) { continue; }
      for (var j = 0; j + 1 < c.offs.length; j++) {
        fn(this.starts[k] + j, c.text.substring(c.offs[j] + 1, c.offs[j + 1]).split(FM));
      }
    }
  };

  TIS.chunk = function (name, k, text) {
    if (tables[name]) { tables[name].take(k, text); return; }
    (early[name] = early[name] || {})[k] = text;
  };

  function problem(text) {
    var p = $("page-problem");
    if (!p) {
      p = el("div", "card page-problem");
      p.id = "page-problem";
      p.setAttribute("role", "alert");
      var banner = $("banner");
      banner.parentNode.insertBefore(p, banner.nextSibling);
    }
    p.textContent = text;
  }

  // ------------------------------------------------------ virtual table
  // opts: columns [{title, cls, text(f, row) or cell(td, f, row), sort(f, row) -> key, numeric}],
  // rowClass(f, row), rowAttrs(tr, f, row), list (Int32Array of rows, or null: all rows of
  // table), table (a Table or null), fields(row) when no table, count when no table,
  // activate(row, f), label, empty.
  var ROW = 26;
  var MAX_HEIGHT = 8000000;
  function VTable(host, opts) {
    this.host = host;
    this.opts = opts;
    this.sortColumn = -1;
    this.sortDown = false;
    this.active = -1;
    this.first = -1;
    this.last = -1;
    this.rowH = ROW;
    var self = this;
    host.innerHTML = "";
    host.classList.add("vt");
    this.status = el("div", "vt-status");
    this.status.setAttribute("role", "status");
    this.scroll = el("div", "vt-scroll");
    this.scroll.tabIndex = 0;
    this.scroll.setAttribute("role", "grid");
    if (opts.label) { this.scroll.setAttribute("aria-label", opts.label); }
    this.grid = el("table", "grid vt-grid" + (opts.gridClass ? " " + opts.gridClass : ""));
    var colgroup = el("colgroup");
    var head = el("thead"), tr = el("tr");
    tr.setAttribute("role", "row");
    this.heads = [];
    opts.columns.forEach(function (c, i) {
      var col = el("col");
      if (c.width) { col.style.width = c.width; }
      colgroup.appendChild(col);
      var th = el("th", c.headClass || "");
      th.setAttribute("role", "columnheader");
      th.setAttribute("scope", "col");
      if (c.sort && !opts.noSort) {
        var b = el("button", "vt-sort", c.title);
        b.type = "button";
        b.title = "Sort by " + c.title;
        b.addEventListener("click", function () { self.sortBy(i); });
        th.appendChild(b);
        th.setAttribute("aria-sort", "none");
      } else {
        th.textContent = c.title;
      }
      self.heads.push(th);
      tr.appendChild(th);
    });
    head.appendChild(tr);
    this.body = el("tbody");
    this.grid.appendChild(colgroup);
    this.grid.appendChild(head);
    this.grid.appendChild(this.body);
    this.scroll.appendChild(this.grid);
    host.appendChild(this.status);
    host.appendChild(this.scroll);
    this.scroll.addEventListener("scroll", function () { self.draw(); });
    this.scroll.addEventListener("keydown", function (e) { self.key(e); });
    this.body.addEventListener("click", function (e) {
      var tr = e.target.closest ? e.target.closest("tr[data-pos]") : null;
      if (!tr) { return; }
      if (e.target.closest(".vt-toggle")) { return; }
      self.setActive(Number(tr.getAttribute("data-pos")), false);
      self.activate();
    });
    views.push(this);
    this.reset(opts.list || null);
  }
  VTable.prototype.count = function () {
    if (this.view) { return this.view.length; }
    return this.opts.table ? this.opts.table.rows : this.opts.count();
  };
  VTable.prototype.rowAt = function (pos) { return this.view ? this.view[pos] : pos; };
  VTable.prototype.fieldsOf = function (row) {
    return this.opts.table ? this.opts.table.fields(row) : this.opts.fields(row);
  };
  VTable.prototype.reset = function (list) {
    this.base = list;
    this.view = list;
    this.sortColumn = -1;
    this.heads.forEach(function (th) { if (th.hasAttribute("aria-sort")) { th.setAttribute("aria-sort", "none"); } });
    this.active = -1;
    this.first = this.last = -1;
    this.scroll.scrollTop = 0;
    this.layout();
  };
  VTable.prototype.layout = function () {
    var n = this.count(), rows = this.opts.visibleRows || 18;
    var head = this.grid.tHead ? this.grid.tHead.getBoundingClientRect().height : 0;
    this.scroll.style.maxHeight = n > rows ? Math.ceil(rows * this.rowH + (head || this.rowH) + 2) + "px" : "none";
    this.scroll.setAttribute("aria-rowcount", String(n + 1));
    var showStatus = this.opts.statusText ? this.opts.statusText(n) : (n > (this.opts.visibleRows || 18) ?
        fmt(n) + " rows" : "");
    this.status.textContent = n === 0 ? (this.opts.empty || "-") : showStatus;
    this.draw(true);
  };
  VTable.prototype.refresh = function () { this.draw(true); };
  VTable.prototype.draw = function (force) {
    var ROW = this.rowH;
    var n = this.count();
    var height = this.scroll.clientHeight || (Math.min(n, this.opts.visibleRows || 18) * ROW + ROW);
    var total = n * ROW, scaled = total > MAX_HEIGHT;
    var virtual = scaled ? MAX_HEIGHT : total;
    var top = this.scroll.scrollTop;
    var inView = Math.ceil(height / ROW) + 1;
    var first;
    if (!scaled) {
      first = Math.floor(top / ROW);
    } else {
      var room = Math.max(1, virtual + ROW - height);
      first = Math.floor(Math.min(1, top / room) * Math.max(0, n - inView + 1));
    }
    // A margin of rows beyond the view keeps scrolling smooth; every table
    // together stays far below 5,000 rows in the page.
    var margin = 20;
    var from = Math.max(0, first - margin), to = Math.min(n, first + inView + margin);
    if (!force && from === this.first && to === this.last) { return; }
    this.first = from;
    this.last = to;
    var padTop = scaled ? Math.max(0, top - (first - from) * ROW) : from * ROW;
    var padBottom = Math.max(0, virtual - padTop - (to - from) * ROW);
    var body = this.body, self = this, missing = {};
    var frag = document.createDocumentFragment();
    frag.appendChild(pad(padTop, this.opts.columns.length));
    for (var pos = from; pos < to; pos++) {
      var row = this.rowAt(pos);
      var f = this.fieldsOf(row);
      var tr = el("tr");
      tr.setAttribute("data-pos", String(pos));
      tr.setAttribute("role", "row");
      tr.setAttribute("aria-rowindex", String(pos + 2));
      tr.id = this.host.id ? this.host.id + "-r" + pos : "";
      if (!f) {
        tr.className = "vt-wait";
        var td = el("td", "", "\u2026");
        td.colSpan = this.opts.columns.length;
        tr.appendChild(td);
        if (this.opts.table) { missing[this.opts.table.chunkOfRow(row)] = true; }
      } else {
        tr.className = this.opts.rowClass ? this.opts.rowClass(f, row) : "";
        if (this.opts.rowAttrs) { this.opts.rowAttrs(tr, f, row); }
        for (var c = 0; c < this.opts.columns.length; c++) {
          var col = this.opts.columns[c];
          var cell = el("td", col.cls || "");
          cell.setAttribute("role", "gridcell");
          if (col.cell) { col.cell(cell, f, row); } else {
            var t = col.text(f, row);
            cell.textContent = t;
            if (t && t.length > 24) { cell.title = t.length > 2000 ? t.slice(0, 2000) + "\u2026" : t; }
          }
          tr.appendChild(cell);
        }
      }
      if (pos === this.active) { tr.classList.add("vt-active"); tr.setAttribute("aria-selected", "true"); }
      frag.appendChild(tr);
    }
    frag.appendChild(pad(padBottom, this.opts.columns.length));
    body.innerHTML = "";
    body.appendChild(frag);
    // Rows are as high as the style makes them: measured once shown.
    var probe = body.querySelector("tr[data-pos]");
    var h = probe ? probe.getBoundingClientRect().height : 0;
    if (h > 0 && Math.abs(h - this.rowH) > 0.5) {
      this.rowH = h;
      this.layout();
      return;
    }
    Object.keys(missing).forEach(function (k) {
      self.opts.table.load(Number(k), function () { self.draw(true); });
    });
  };
  function pad(h, cols) {
    var tr = el("tr", "vt-pad");
    tr.setAttribute("aria-hidden", "true");
    var td = el("td");
    td.colSpan = cols;
    td.style.height = h + "px";
    tr.appendChild(td);
    return tr;
  }
  VTable.prototype.setActive = function (pos, scroll) {
    var ROW = this.rowH;
    var n = this.count();
    if (n === 0) { return; }
    pos = Math.max(0, Math.min(n - 1, pos));
    this.active = pos;
    if (scroll) {
      var total = n * ROW;
      if (total <= MAX_HEIGHT) {
        var y = pos * ROW, h = this.scroll.clientHeight - ROW;
        if (y < this.scroll.scrollTop) { this.scroll.scrollTop = y; }
        else if (y + ROW > this.scroll.scrollTop + h) { this.scroll.scrollTop = y + ROW - h; }
      } else {
        this.scroll.scrollTop = pos / Math.max(1, n - 1) * (MAX_HEIGHT - this.scroll.clientHeight + ROW);
      }
    }
    this.draw(true);
    var id = this.host.id ? this.host.id + "-r" + pos : "";
    if (id) { this.scroll.setAttribute("aria-activedescendant", id); }
  };
  VTable.prototype.activate = function () {
    if (this.active < 0 || !this.opts.activate) { return; }
    var row = this.rowAt(this.active), f = this.fieldsOf(row);
    if (f) { this.opts.activate(row, f); }
  };
  VTable.prototype.key = function (e) {
    var page = Math.max(1, Math.floor(this.scroll.clientHeight / this.rowH) - 1);
    var pos = this.active < 0 ? -1 : this.active;
    var handled = true;
    switch (e.key) {
      case "ArrowDown": this.setActive(pos + 1, true); break;
      case "ArrowUp": this.setActive(Math.max(0, pos - 1), true); break;
      case "PageDown": this.setActive(pos + page, true); break;
      case "PageUp": this.setActive(Math.max(0, pos - page), true); break;
      case "Home": this.setActive(0, true); break;
      case "End": this.setActive(this.count() - 1, true); break;
      case "Enter": case " ": this.activate(); break;
      case "ArrowRight": case "ArrowLeft":
        if (this.opts.arrow) { this.opts.arrow(this, e.key === "ArrowRight"); } else { handled = false; }
        break;
      default: handled = false;
    }
    if (handled) { e.preventDefault(); }
  };
  VTable.prototype.sortBy = function (i) {
    var self = this, col = this.opts.columns[i];
    var down = this.sortColumn === i ? !this.sortDown : !!col.numeric;
    var go = function () {
      var list = self.base ? Array.prototype.slice.call(self.base) : null;
      var n = list ? list.length : (self.opts.table ? self.opts.table.rows : self.opts.count());
      var rows = new Int32Array(n);
      var keys = new Array(n);
      for (var p = 0; p < n; p++) {
        var row = list ? list[p] : p;
        rows[p] = p;
        var f = self.fieldsOf(row);
        var k = f ? col.sort(f, row) : "";
        keys[p] = col.numeric ? (k === "" || isNaN(Number(k)) ? -Infinity : Number(k)) : String(k).toLowerCase();
      }
      var order = Array.prototype.slice.call(rows);
      order.sort(function (a, b) {
        var x = keys[a], y = keys[b];
        var r = x < y ? -1 : (x > y ? 1 : 0);
        if (down) { r = -r; }
        return r !== 0 ? r : a - b;
      });
      var view = new Int32Array(n);
      for (p = 0; p < n; p++) { view[p] = list ? list[order[p]] : order[p]; }
      self.view = view;
      self.sortColumn = i;
      self.sortDown = down;
      self.heads.forEach(function (th, j) {
        if (th.hasAttribute("aria-sort")) {
          th.setAttribute("aria-sort", j === i ? (down ? "descending" : "ascending") : "none");
        }
      });
      self.active = -1;
      self.layout();
    };
    if (this.opts.table && !this.opts.table.complete()) {
      this.status.textContent = "Loading the data to sort\u2026";
      this.opts.table.loadRange(undefined, undefined, function (got, total) {
        self.status.textContent = "Loading the data to sort: " + got + " of " + total + " files\u2026";
      }, function () { self.status.textContent = "Sorting\u2026"; setTimeout(go, 0); });
    } else {
      go();
    }
  };

  // ----------------------------------------------------------- sections
  function bodyOf(section) { return section.querySelector(":scope > .section-body"); }
  function headerOf(section) { return section.querySelector(":scope > .section-toggle"); }
  function setOpen(section, open) {
    var b = bodyOf(section), h = headerOf(section);
    if (b) { b.classList.toggle("collapsed", !open); }
    if (h) { h.setAttribute("aria-expanded", open ? "true" : "false"); }
    if (open) { views.forEach(function (v) { if (section.contains(v.host)) { v.refresh(); } }); }
  }
  function wireSections() {
    var sections = Array.prototype.slice.call(document.querySelectorAll(".section"));
    sections.forEach(function (section) {
      var h = headerOf(section);
      if (!h) { return; }
      h.addEventListener("click", function () {
        var b = bodyOf(section);
        setOpen(section, b ? b.classList.contains("collapsed") : false);
      });
      h.addEventListener("keydown", function (e) {
        if (e.key === "Enter" || e.key === " ") { e.preventDefault(); h.click(); }
      });
    });
    function all(open) { sections.forEach(function (s) { setOpen(s, open); }); }
    var ex = $("expand-all"), co = $("collapse-all"), po = $("problems-only");
    if (ex) { ex.addEventListener("click", function () { all(true); }); }
    if (co) { co.addEventListener("click", function () { all(false); }); }
    if (po) {
      po.addEventListener("click", function () {
        var on = document.body.classList.toggle("problems-only");
        po.setAttribute("aria-pressed", on ? "true" : "false");
        po.textContent = po.getAttribute(on ? "data-on" : "data-off");
        if (lastQuery) { runSearch(lastQuery); }
      });
    }
  }

  // --------------------------------------------------------- the report
  function optionName(td, name, key) {
    td.appendChild(el("span", "opt-name", name));
    if (key !== "" && key !== name) { td.appendChild(el("span", "opt-key text", key)); }
  }
  function attributesOf(f) {
    var out = [], schema = f[1];
    if (schema !== "") {
      var names = D.schemas[Number(schema)].split(PM);
      for (var i = 4; i < f.length; i++) { out.push([names[i - 4] || "", f[i]]); }
    } else {
      for (i = 4; i < f.length; i++) {
        var parts = f[i].split(PM);
        out.push([parts[0], parts.slice(1).join(PM)]);
      }
    }
    return out;
  }
  function attrsCell(td, f) {
    attributesOf(f).forEach(function (a) {
      var d = el("span", "attr");
      d.appendChild(el("span", "attr-name", a[0]));
      d.appendChild(el("span", "attr-value text", a[1]));
      td.appendChild(d);
    });
  }
  var LONG = 20000;
  function longText(parent, cls, text) {
    var span = el("span", cls, text.length > LONG ? text.slice(0, LONG) : text);
    parent.appendChild(span);
    if (text.length > LONG) {
      var more = el("button", "show-more", "Show all " + fmt(text.length) + " characters");
      more.type = "button";
      more.addEventListener("click", function () { span.textContent = text; more.remove(); });
      parent.appendChild(more);
    }
  }
  function infoLines(field) {
    if (!field) { return []; }
    return field.split(IM).map(function (item) { return item.split(PM); });
  }
  function objectColumns() {
    return [
      { title: D.labels.name, cls: "obj-class text", width: "24%", text: function (f) { return f[2]; },
        sort: function (f) { return f[2]; } },
      { title: "Identifier", cls: "obj-oid text", width: "16%", text: function (f) { return f[3]; },
        sort: function (f) { return f[3]; } },
      { title: "Type", cls: "obj-type", width: "14%", cell: function (td, f) {
          td.setAttribute("data-type", f[0]);
          td.textContent = objectType(f[0]);
        }, sort: function (f) { return objectType(f[0]); } },
      { title: "Attributes", cls: "obj-attrs", cell: attrsCell,
        sort: function (f) { return attributesOf(f).map(function (a) { return a[1]; }).join(" "); } }
    ];
  }
  function showObject(box, f) {
    box.hidden = false;
    box.innerHTML = "";
    var h = el("h3", "", objectType(f[0]) + " ");
    h.appendChild(el("span", "detail-name", f[2]));
    h.appendChild(document.createTextNode(" [" + f[3] + "]"));
    box.appendChild(h);
    var dl = el("dl", "detail-list");
    attributesOf(f).forEach(function (a) {
      dl.appendChild(el("dt", "", a[0]));
      var dd = el("dd", "text");
      longText(dd, "", a[1]);
      dl.appendChild(dd);
    });
    box.appendChild(dl);
  }
  function notificationColumns() {
    return [
      { title: "Severity", cls: "notif-sev", width: "11%", cell: function (td, f) {
          td.appendChild(el("span", "badge badge-" + severity(f[0])[0], severity(f[0])[1]));
        }, sort: function (f) { return ["32", "16", "8"].indexOf(f[0]) >= 0 ? ["32", "16", "8"].indexOf(f[0]) : 3; },
        numeric: false },
      { title: "Identifier", cls: "notif-id", width: "22%", text: function (f) { return f[2]; },
        sort: function (f) { return f[2]; } },
      { title: "Text", cls: "notif-text text", text: function (f) {
          var lines = infoLines(f[5]).filter(function (l) { return l.length > 1; })
            .map(function (l) { return l[1]; });
          return f[3] + (lines.length ? " \u2014 " + lines.join(" \u00b7 ") : "");
        }, sort: function (f) { return f[3]; } },
      { title: "Where", cls: "notif-where", width: "20%", text: function (f) { return f[4]; },
        sort: function (f) { return f[4]; } }
    ];
  }
  function showNotification(box, f) {
    box.hidden = false;
    box.innerHTML = "";
    var sev = severity(f[0]);
    var n = el("div", "notif notif-" + sev[0]);
    n.setAttribute("data-type", f[0]);
    var head = el("div", "notif-head");
    head.appendChild(el("span", "badge", sev[1]));
    head.appendChild(el("span", "notif-id", f[2]));
    head.appendChild(el("span", "notif-where", f[4]));
    n.appendChild(head);
    var text = el("div", "notif-text text");
    longText(text, "", f[3]);
    n.appendChild(text);
    var lines = infoLines(f[5]).filter(function (l) { return l.length > 1; });
    if (lines.length) {
      var ul = el("ul", "notif-info");
      lines.forEach(function (l) {
        var li = el("li", "info-line");
        li.appendChild(el("span", "info-name", l[0]));
        li.appendChild(el("span", "info-text text", l[1]));
        if (l[2]) { li.appendChild(el("span", "info-key", l[2])); }
        ul.appendChild(li);
      });
      n.appendChild(ul);
    }
    box.appendChild(n);
  }
  function notificationTable(host, list, detailBox, label) {
    return new VTable(host, {
      table: tables.notifications, list: list, columns: notificationColumns(), label: label,
      rowClass: function (f) { return "notif-row notif-row-" + severity(f[0])[0]; },
      activate: function (row, f) { showNotification(detailBox, f); }
    });
  }
  function detailAfter(host) {
    var box = el("div", "row-detail");
    box.hidden = true;
    box.setAttribute("aria-live", "polite");
    host.parentNode.insertBefore(box, host.nextSibling);
    return box;
  }

  // The notifications of one group, gathered from the chunks it spans.
  function openGroup(index, host, button) {
    var g = D.groups[index], t = tables.notifications;
    host.hidden = false;
    if (button) { button.setAttribute("aria-expanded", "true"); }
    if (host.vt) { return; }
    host.innerHTML = "";
    var title = el("h4", "group-list-title", severity(g[0])[1] + " " + (g[5] ? "(other identifiers)" : g[1]) +
                   ": " + count(g[2], "notification", "notifications"));
    host.appendChild(title);
    var tableHost = el("div");
    tableHost.id = "group-" + index + "-list";
    host.appendChild(tableHost);
    var detail = el("div", "row-detail");
    detail.hidden = true;
    host.appendChild(detail);
    var vt = notificationTable(tableHost, new Int32Array(0), detail,
                               "Notifications " + (g[5] ? "of other identifiers" : g[1]));
    host.vt = vt;
    vt.status.textContent = "Loading\u2026";
    t.loadRange(g[3], g[4], function (got, total) {
      vt.status.textContent = "Loading: " + got + " of " + total + " files\u2026";
    }, function () {
      var rows = [];
      for (var k = g[3]; k <= g[4]; k++) {
        var c = t.chunks[k];
        if (!c) { continue; }
        var key = FM + index + FM;
        for (var j = 0; j + 1 < c.offs.length; j++) {
          var s = c.offs[j] + 1, e = c.offs[j + 1];
          var f1 = c.text.indexOf(FM, s);
          if (f1 >= 0 && f1 < e && c.text.substr(f1, key.length) === key) { rows.push(t.starts[k] + j); }
        }
      }
      vt.reset(Int32Array.from(rows));
    });
  }
  function wireGroups() {
    Array.prototype.forEach.call(document.querySelectorAll("button.group-more"), function (b) {
      b.addEventListener("click", function () {
        var list = b.nextElementSibling;
        if (b.getAttribute("aria-expanded") === "true") {
          list.hidden = true;
          b.setAttribute("aria-expanded", "false");
          b.textContent = b.getAttribute("data-label");
          return;
        }
        b.setAttribute("data-label", b.textContent);
        openGroup(Number(b.getAttribute("data-group")), list, b);
        b.textContent = "Hide the list";
      });
    });
    var host = document.querySelector(".vtable[data-table=groups]");
    if (host) {
      var rest = D.order.slice(D.cards);
      var detail = $("group-detail");
      new VTable(host, {
        count: function () { return rest.length; }, list: Int32Array.from(rest.map(function (g, i) { return i; })),
        fields: function (i) { var g = D.groups[rest[i]]; return [g[0], g[5] ? "(other identifiers)" : g[1], g[2]]; },
        columns: [
          { title: "Severity", cls: "notif-sev", width: "14%", cell: function (td, f) {
              td.appendChild(el("span", "badge badge-" + severity(f[0])[0], severity(f[0])[1]));
            }, sort: function (f) { var r = ["32", "16", "8"].indexOf(f[0]); return r < 0 ? 3 : r; }, numeric: true },
          { title: "Identifier", cls: "group-id", text: function (f) { return f[1]; }, sort: function (f) { return f[1]; } },
          { title: "Notifications", cls: "num", width: "16%", text: function (f) { return fmt(f[2]); },
            sort: function (f) { return f[2]; }, numeric: true }
        ],
        label: "More kinds of notification",
        rowClass: function (f) { return "group-row group-row-" + severity(f[0])[0]; },
        activate: function (i) {
          detail.vt = null;
          openGroup(rest[i], detail, null);
          detail.scrollIntoView({ block: "nearest" });
        }
      });
    }
  }

  function credentialRows(provider) {
    var rows = [];
    tables.credentials.each(function (row, f) { if (f[0] === String(provider)) { rows.push(row); } });
    return Int32Array.from(rows);
  }

  function startReport() {
    var t = tables;
    Array.prototype.forEach.call(document.querySelectorAll(".vtable[data-table]"), function (host) {
      var name = host.getAttribute("data-table");
      host.id = host.id || "vt-" + name + (host.getAttribute("data-provider") || "");
      if (name === "metrics") {
        new VTable(host, { table: t.metrics, label: "Metrics", columns: [
          { title: D.labels.name, cls: "label", width: "36%", text: function (f) { return f[1]; },
            sort: function (f) { return f[1]; } },
          { title: D.labels.value, cls: "text", text: function (f) { return f[2]; }, sort: function (f) { return f[2]; } }],
          rowClass: function () { return "metric-row"; },
          rowAttrs: function (tr, f) { tr.setAttribute("data-name", f[0]); } });
      } else if (name === "options" || name === "envvars") {
        var cols = [
          { title: D.labels.name, cls: "label", width: "36%", cell: function (td, f) { optionName(td, f[0], f[1]); },
            sort: function (f) { return f[0]; } },
          { title: D.labels.value, cls: "text", text: function (f) { return f[2]; }, sort: function (f) { return f[2]; } }];
        if (name === "envvars") {
          cols.push({ title: "Visibility", width: "14%", cell: function (td, f) {
            var known = ["Public", "Limited", "Restricted", "InternalTz"].indexOf(f[3]) >= 0;
            td.appendChild(el("span", "tag " + (known ? "tag-" + f[3] : "tag-other"), f[3]));
          }, sort: function (f) { return f[3]; } });
        }
        new VTable(host, { table: t[name], columns: cols, label: name === "envvars" ? "Environment variables" : "Options",
          rowClass: function () { return name === "envvars" ? "envvar-row" : "option-row"; } });
      } else if (name === "credentials") {
        var provider = host.getAttribute("data-provider");
        var make = function () {
          var list = credentialRows(provider);
          if (list.length === 0) { host.remove(); return; }
          new VTable(host, { table: t.credentials, list: list, label: "Credentials", columns: [
            { title: D.labels.name, cls: "label", width: "36%", cell: function (td, f) { optionName(td, f[1], f[2]); },
              sort: function (f) { return f[1]; } },
            { title: D.labels.value, cls: "text", text: function (f) { return f[3]; }, sort: function (f) { return f[3]; } }],
            rowClass: function () { return "credential-row"; } });
        };
        if (t.credentials.complete()) { make(); } else { t.credentials.loadRange(undefined, undefined, null, make); }
      } else if (name === "objects") {
        var box = $("object-detail");
        new VTable(host, { table: t.objects, columns: objectColumns(), label: "Objects", gridClass: "objects",
          rowClass: function () { return "obj-row"; },
          activate: function (row, f) { showObject(box, f); } });
      }
    });
    wireGroups();
    wireSearch();
  }

  // ------------------------------------------------------------- search
  var searchToken = 0, lastQuery = "", foundN = null, foundO = null;
  function wireSearch() {
    var form = $("search-form"), input = $("search");
    if (!form) { return; }
    var timer = null;
    form.addEventListener("submit", function (e) {
      e.preventDefault();
      clearTimeout(timer);
      runSearch(input.value);
    });
    input.addEventListener("input", function () {
      clearTimeout(timer);
      timer = setTimeout(function () {
        if (input.value.trim().length >= 3 || input.value.trim() === "") { runSearch(input.value); }
      }, 400);
    });
    input.addEventListener("keydown", function (e) {
      if (e.key === "Escape") { input.value = ""; runSearch(""); }
    });
    document.addEventListener("keydown", function (e) {
      var tag = (e.target && e.target.tagName) || "";
      if (e.key === "/" && tag !== "INPUT" && tag !== "TEXTAREA") { e.preventDefault(); input.focus(); }
    });
    var nHost = document.querySelector(".vtable[data-table=found-notifications]");
    var oHost = document.querySelector(".vtable[data-table=found-objects]");
    nHost.id = "found-notifications";
    oHost.id = "found-objects";
    var nDetail = detailAfter(nHost), oDetail = detailAfter(oHost);
    foundN = notificationTable(nHost, new Int32Array(0), nDetail, "Notifications found");
    foundO = new VTable(oHost, { table: tables.objects, list: new Int32Array(0), columns: objectColumns(),
      label: "Objects found", gridClass: "objects", rowClass: function () { return "obj-row"; },
      activate: function (row, f) { showObject(oDetail, f); } });
  }
  // Every row of a table whose searchable fields (from field `from` on)
  // hold q (lower case); also the rows whose type is one of types.
  function scan(table, q, from, types) {
    var rows = [];
    for (var k = 0; k < table.chunks.length; k++) {
      var c = table.chunks[k];
      if (!c) { continue; }
      var text = c.text, offs = c.offs, base = table.starts[k];
      if (c.lower === null) {
        var lower = text.toLowerCase();
        c.lower = lower.length === text.length ? lower : false;
      }
      var nrows = offs.length - 1;
      if (c.lower === false) {
        // Lower case changed lengths here: row by row.
        for (var j = 0; j < nrows; j++) {
          var fs = text.substring(offs[j] + 1, offs[j + 1]).split(FM);
          var hit = fs.slice(from).join(FM).toLowerCase().indexOf(q) >= 0 || (types && types[fs[0]]);
          if (hit) { rows.push(base + j); }
        }
        continue;
      }
      var hay = c.lower, at = hay.indexOf(q), row = 0, last = -1;
      while (at >= 0) {
        // The row holding the match.
        var lo = row, hi = nrows - 1;
        while (lo < hi) {
          var mid = (lo + hi + 1) >> 1;
          if (offs[mid] < at) { lo = mid; } else { hi = mid - 1; }
        }
        row = lo;
        var start = offs[row] + 1, fieldStart = start;
        for (var skip = 0; skip < from; skip++) { fieldStart = text.indexOf(FM, fieldStart) + 1; }
        if (at >= fieldStart && fieldStart > 0) {
          if (row !== last) { rows.push(base + row); last = row; }
          at = hay.indexOf(q, offs[row + 1] + 1);
        } else {
          at = hay.indexOf(q, at + 1);
        }
      }
      if (types) {
        var merged = [], set = {};
        for (var r = 0; r < rows.length; r++) { if (rows[r] >= base) { set[rows[r] - base] = true; } }
        for (j = 0; j < nrows; j++) {
          var s2 = offs[j] + 1, e2 = text.indexOf(FM, s2);
          if (e2 < 0 || e2 > offs[j + 1]) { e2 = offs[j + 1]; }
          if (set[j] || types[text.substring(s2, e2)]) { merged.push(base + j); }
        }
        while (rows.length && rows[rows.length - 1] >= base) { rows.pop(); }
        Array.prototype.push.apply(rows, merged);
      }
    }
    return rows;
  }
  function runSearch(value) {
    var q = String(value || "").trim().toLowerCase();
    var box = $("search-results"), status = $("search-status");
    var token = ++searchToken;
    lastQuery = q;
    if (!q) { box.hidden = true; return; }
    box.hidden = false;
    status.textContent = "Searching\u2026";
    var tn = tables.notifications, to = tables.objects;
    var total = tn.chunks.length + to.chunks.length;
    var got = 0, started = Date.now();
    var progress = function () {
      got++;
      if (token === searchToken && Date.now() - started > 300) {
        status.textContent = "Searching: reading the data, " + Math.round(100 * got / Math.max(1, total)) + "%\u2026";
      }
    };
    tn.loadRange(undefined, undefined, progress, function () {
      to.loadRange(undefined, undefined, progress, function () {
        if (token !== searchToken) { return; }
        var ntypes = {}, otypes = {}, any = false;
        [["32", "fatal error"], ["16", "error"], ["8", "warning"]].forEach(function (p) {
          if (p[1].indexOf(q) >= 0) { ntypes[p[0]] = true; any = true; }
        });
        Object.keys(OBJECT_TYPES).forEach(function (code) {
          if (OBJECT_TYPES[code].toLowerCase().indexOf(q) >= 0) { otypes[code] = true; }
        });
        // A type the page does not name shows as its number.
        if (/^-?[0-9]+$/.test(q)) { otypes[q] = true; }
        var nrows = scan(tn, q, 2, any ? ntypes : null);
        if (document.body.classList.contains("problems-only")) {
          nrows = nrows.filter(function (r) { var f = tn.fields(r); return f && severity(f[0])[0] !== "other"; });
        }
        var orows = scan(to, q, 2, Object.keys(otypes).length ? otypes : null);
        foundN.host.hidden = nrows.length === 0;
        foundO.host.hidden = orows.length === 0;
        foundN.reset(Int32Array.from(nrows));
        foundO.reset(Int32Array.from(orows));
        var nt = $("found-notifications-title"), ot = $("found-objects-title");
        nt.hidden = ot.hidden = false;
        nt.textContent = count(nrows.length, "notification", "notifications");
        ot.textContent = count(orows.length, "object", "objects");
        status.textContent = count(nrows.length, "notification", "notifications") + " and " +
          count(orows.length, "object", "objects") + " match \u201c" + value.trim() + "\u201d.";
      });
    });
  }

  // ------------------------------------------------------- the time log
  function startTimeLog() {
    var ops = tables.ops, tl = tables.timeline, tree = tables.tree, late = tables.late;
    new VTable($("summary"), { table: ops, label: "Operations", columns: [
      { title: "Operation", cls: "op-name text", text: function (f) { return f[4] ? "(other operations)" : f[0]; },
        sort: function (f) { return f[0]; } },
      { title: "Count", cls: "op-count num", headClass: "num", width: "11%", text: function (f) { return fmt(f[1]); },
        sort: function (f) { return f[1]; }, numeric: true },
      { title: "Total (ms)", cls: "op-total num", headClass: "num", width: "14%",
        text: function (f) { return Number(f[1]) > 0 ? fmt(f[2]) : "-"; }, sort: function (f) { return f[2]; },
        numeric: true },
      { title: "Average (ms)", cls: "op-average num", headClass: "num", width: "14%",
        text: function (f) { return Number(f[1]) > 0 ? fmt(Number(f[2]) / Number(f[1]), 1) : "-"; },
        sort: function (f) { return Number(f[1]) > 0 ? Number(f[2]) / Number(f[1]) : ""; }, numeric: true },
      { title: "Longest (ms)", cls: "op-max num", headClass: "num", width: "14%",
        text: function (f) { return Number(f[1]) > 0 ? fmt(f[3]) : "-"; }, sort: function (f) { return f[3]; },
        numeric: true }],
      rowClass: function () { return "op-row"; } });

    var host = $("timeline"), controls = $("tree-controls");
    host.appendChild(el("p", "hint", "Loading the timeline\u2026"));
    var done = 0;
    var ready = function () { if (++done === 2) { buildTree(tl, tree, late, host, controls); } };
    tree.loadRange(undefined, undefined, null, ready);
    late.loadRange(undefined, undefined, null, ready);
  }
  function buildTree(tl, tree, late, host, controls) {
    var depths = "";
    tree.each(function (row, f) { depths += f[0]; });
    var n = Math.min(tl.rows, depths.length);
    var level = new Int32Array(n), next = new Int32Array(n), open = new Uint8Array(n);
    var stack = [], stackDepth = [];
    var maxLevel = 0;
    for (var i = 0; i < n; i++) {
      var d = depths.charCodeAt(i) - 48;
      while (stackDepth.length && stackDepth[stackDepth.length - 1] >= d) {
        next[stack.pop()] = i;
        stackDepth.pop();
      }
      level[i] = stack.length;
      if (level[i] > maxLevel) { maxLevel = level[i]; }
      stack.push(i);
      stackDepth.push(d);
    }
    while (stack.length) { next[stack.pop()] = n; }
    var ends = {};
    late.each(function (row, f) { ends[f[0]] = [f[1], f[2]]; });
    var openTo = function (lv) { for (var i = 0; i < n; i++) { open[i] = level[i] < lv ? 1 : 0; } };
    openTo(n <= 2000 ? maxLevel + 1 : 1);
    var visible = function () {
      var out = new Int32Array(n), m = 0;
      for (var i = 0; i < n;) { out[m++] = i; i = open[i] ? i + 1 : next[i]; }
      return out.subarray(0, m);
    };
    var endOf = function (row, f) {
      if (f[5] === "late") {
        var e = ends[String(row)];
        return e ? { end: e[0], duration: e[1], open: false } : { end: "", duration: "", open: true };
      }
      return { end: f[3], duration: f[4], open: f[5] === "open" };
    };
    var unfinished = D.cut ? "unfinished" : "open";
    var vt;
    var toggle = function (row, on) {
      if (next[row] === row + 1) { return; }
      open[row] = on === undefined ? (open[row] ? 0 : 1) : (on ? 1 : 0);
      var keepRow = vt.active >= 0 ? vt.rowAt(vt.active) : row;
      var list = visible();
      vt.reset(list);
      var pos = Array.prototype.indexOf.call(list, keepRow);
      if (pos >= 0) { vt.setActive(pos, true); }
    };
    host.innerHTML = "";
    vt = new VTable(host, {
      table: tl, list: visible(), label: "Timeline", noSort: true, visibleRows: 24,
      statusText: function (m) { return fmt(m) + " of " + fmt(n) + " rows shown"; },
      columns: [
        { title: "Operation", cls: "proc-op", cell: function (td, f, row) {
            td.style.paddingLeft = (0.5 + 1.5 * Math.min(level[row], 40)) + "em";
            var has = next[row] > row + 1;
            var t = el("span", "vt-toggle" + (has ? "" : " leaf"), has ? (open[row] ? "\u25be" : "\u25b8") : "");
            if (has) {
              t.setAttribute("role", "button");
              t.setAttribute("aria-expanded", open[row] ? "true" : "false");
              t.setAttribute("aria-label", (open[row] ? "Close " : "Open ") + f[1]);
              t.addEventListener("click", function (e) { e.stopPropagation(); toggle(row); });
            }
            td.appendChild(t);
            td.appendChild(el("span", "proc-name", f[1]));
          } },
        { title: "Start", cls: "proc-start", width: "15%", text: function (f) {
            return f[0] === "orphan" ? "-" : showTime(f[2]);
          } },
        { title: "End", cls: "proc-end", width: "19%", cell: function (td, f, row) {
            var e = f[0] === "orphan" ? { end: f[3], open: false } : endOf(row, f);
            if (e.open) {
              td.textContent = unfinished;
              if (D.cut && D.lastTime) { td.appendChild(el("span", "last-entry", " (last entry " + D.lastTime + ")")); }
            } else {
              td.textContent = showTime(e.end);
            }
          } },
        { title: "Duration (ms)", cls: "proc-duration num", headClass: "num", width: "11%", text: function (f, row) {
            var e = f[0] === "orphan" ? { duration: f[4] } : endOf(row, f);
            return e.open ? "-" : fmt(e.duration);
          } },
        { title: "", cls: "bar-col", headClass: "bar-col", width: "16%", cell: function (td, f, row) {
            var e = f[0] === "orphan" ? { duration: f[4] } : endOf(row, f);
            var u = Number(e.duration);
            if (!e.open && u > 0 && D.maxDuration > 0) {
              var b = el("span", "bar");
              b.style.width = Math.round(1000 * u / D.maxDuration) / 10 + "%";
              td.appendChild(b);
            }
          } }
      ],
      rowClass: function (f, row) {
        var e = f[0] === "orphan" ? { open: false } : endOf(row, f);
        return "proc-row" + (f[0] === "orphan" ? " orphan" : "") + (e.open ? " open" : "");
      },
      rowAttrs: function (tr, f, row) {
        tr.setAttribute("data-depth", String(depths.charCodeAt(row) - 48));
        tr.setAttribute("aria-level", String(level[row] + 1));
        if (next[row] > row + 1) { tr.setAttribute("aria-expanded", open[row] ? "true" : "false"); }
      },
      activate: function (row) { toggle(row); },
      arrow: function (v, right) {
        if (v.active < 0) { return; }
        var row = v.rowAt(v.active);
        if (right) { if (!open[row]) { toggle(row, true); } return; }
        if (open[row] && next[row] > row + 1) { toggle(row, false); return; }
        for (var p = row - 1; p >= 0; p--) {
          if (level[p] < level[row]) {
            var pos = Array.prototype.indexOf.call(v.view, p);
            if (pos >= 0) { v.setActive(pos, true); }
            return;
          }
        }
      }
    });
    var label = el("span", "tree-label", "Open to depth:");
    controls.appendChild(label);
    var top = Math.min(maxLevel + 1, 8);
    var button = function (text, lv, title) {
      var b = el("button", "depth", text);
      b.type = "button";
      b.title = title;
      b.addEventListener("click", function () { openTo(lv); vt.reset(visible()); });
      controls.appendChild(b);
    };
    for (var lv = 1; lv <= top; lv++) {
      button(String(lv), lv - 1, lv === 1 ? "Show the top operations only" : "Show " + lv + " levels");
    }
    button("All", maxLevel + 1, "Open every operation");
  }

  // ---------------------------------------------------------------- start
  TIS.start = function (data) {
    D = data;
    D.folderName = decodeURIComponent(D.folder);
    Object.keys(D.tables).forEach(function (name) {
      tables[name] = new Table(name, D.tables[name]);
      var got = early[name];
      if (got) { Object.keys(got).forEach(function (k) { tables[name].take(Number(k), got[k]); }); }
    });
    early = {};
    wireSections();
    if (D.kind === "report") { startReport(); } else { startTimeLog(); }
    window.addEventListener("resize", function () { views.forEach(function (v) { v.refresh(); }); });
    document.body.classList.add("ready");
  };
})();
