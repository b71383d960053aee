// The report page's script: the run's numbers (the JSON element zeb-data)
// drawn with Leaflet, the panel beside the map.  Nothing is loaded from
// anywhere but the tile server the page names, if any.
(function () {
  'use strict';
  var data = JSON.parse(document.getElementById('zeb-data').textContent);
  var pollutants = data.pollutants;

  // -------------------------------------------------------------------------
  // Numbers and colours.

  // A number as the receptor CSV writes it: the shortest decimal that reads
  // back as the same value, plain or with an exponent of at least two
  // digits, whichever is shorter (plain on a tie).
  function csvDigits(v) {
    if (v === null || v === undefined) return '';
    if (v !== v) return 'nan';
    if (v === Infinity) return 'inf';
    if (v === -Infinity) return '-inf';
    if (v === 0) return Object.is(v, -0) ? '-0' : '0';
    var m = /^(-?)(\d)(?:\.(\d+))?e([+-]\d+)$/.exec(v.toExponential());
    var sign = m[1], digits = m[2] + (m[3] || ''), exp = parseInt(m[4], 10);
    var e = Math.abs(exp);
    var sci = sign + m[2] + (m[3] ? '.' + m[3] : '') + 'e' + (exp < 0 ? '-' : '+') +
        (e < 10 ? '0' : '') + e;
    var plain;
    if (exp >= 0) {
      plain = digits.length <= exp + 1 ?
          digits + '0'.repeat(exp + 1 - digits.length) :
          digits.slice(0, exp + 1) + '.' + digits.slice(exp + 1);
    } else {
      plain = '0.' + '0'.repeat(-exp - 1) + digits;
    }
    plain = sign + plain;
    return plain.length <= sci.length ? plain : sci;
  }

  // Four significant digits, for tables.
  function short(v) {
    if (v === null || v === undefined || v !== v) return '';
    if (v === 0) return '0';
    var a = Math.abs(v);
    if (a >= 1e-3 && a < 1e7) return String(Number(v.toPrecision(4)));
    return v.toExponential(3);
  }

  function esc(s) {
    return String(s).replace(/[&<>"]/g, function (c) {
      return {'&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;'}[c];
    });
  }

  // A sequential ramp from dark blue to yellow, sampled for n classes.
  var RAMP = ['#440154', '#482878', '#3e4989', '#31688e', '#26828e', '#1f9e89', '#35b779',
              '#6ece58', '#b5de2b', '#fde725'];
  function hex(c) { return [1, 3, 5].map(function (i) { return parseInt(c.substr(i, 2), 16); }); }
  function ramp(n) {
    var out = [];
    for (var k = 0; k < n; ++k) {
      var t = n === 1 ? 0.5 : k / (n - 1), f = t * (RAMP.length - 1), i = Math.min(Math.floor(f),
          RAMP.length - 2), u = f - i, a = hex(RAMP[i]), b = hex(RAMP[i + 1]);
      out.push('#' + [0, 1, 2].map(function (j) {
        var v = Math.round(a[j] + (b[j] - a[j]) * u).toString(16);
        return v.length < 2 ? '0' + v : v;
      }).join(''));
    }
    return out;
  }
  // Diverging, blue below zero, red above, white around it.
  var DIVERGING = ['#2166ac', '#67a9cf', '#d1e5f0', '#f7f7f7', '#fddbc7', '#ef8a62', '#b2182b'];

  function classOf(levels, v) {
    var k = 0;
    while (k < levels.length && v >= levels[k]) ++k;
    return k;
  }
  function rangeText(levels, k) {
    if (!levels.length) return 'all values';
    if (k === 0) return 'below ' + csvDigits(levels[0]);
    if (k >= levels.length) return csvDigits(levels[levels.length - 1]) + ' and above';
    return csvDigits(levels[k - 1]) + ' to ' + csvDigits(levels[k]);
  }
  function niceStep(x) {
    var mag = Math.pow(10, Math.floor(Math.log10(x))), steps = [1, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10];
    for (var i = 0; i < steps.length; ++i)
      if (steps[i] * mag >= x) return Number((steps[i] * mag).toPrecision(12));
    return 10 * mag;
  }

  // The ways of colouring the receptors: by each pollutant's total and, for
  // a sweep, by each scenario's total and its difference from base.
  var modes = [];
  pollutants.forEach(function (name, c) {
    var lv = data.levels[c] || [];
    modes.push({label: name + ' total', unit: name + ' total, \u00b5g/m\u00b3', levels: lv,
                colours: ramp(lv.length + 1), pollutant: c,
                value: function (i) { return data.receptors[i].values[c].total; }});
  });
  (data.scenarios || []).forEach(function (s) {
    pollutants.forEach(function (name, c) {
      if (!s.totals || !s.totals[c]) return;
      var lv = data.levels[c] || [];
      modes.push({label: s.name + ': ' + name + ' total', unit: s.name + ': ' + name +
                  ' total, \u00b5g/m\u00b3', levels: lv, colours: ramp(lv.length + 1), pollutant: c,
                  value: function (i) { return s.totals[c][i]; }});
      if (s.name === 'base' || !s.differences || !s.differences[c]) return;
      var m = 0;
      s.differences[c].forEach(function (d) { if (d !== null && Math.abs(d) > m) m = Math.abs(d); });
      // Seven classes centred on 0, the outer ones beyond about the largest.
      var st = m > 0 ? niceStep(m / 2.5) : 1;
      var dl = [-2.5, -1.5, -0.5, 0.5, 1.5, 2.5].map(function (f) {
        return Number((f * st).toPrecision(12));
      });
      modes.push({label: s.name + ': ' + name + ' minus base', unit: s.name + ': ' + name +
                  ' minus base, \u00b5g/m\u00b3', levels: dl, colours: DIVERGING, pollutant: c,
                  diverging: true, value: function (i) { return s.differences[c][i]; }});
    });
  });

  // -------------------------------------------------------------------------
  // The map.

  var map = L.map('zeb-map', {zoomSnap: 0.25, zoomDelta: 0.5});
  window.zebMap = map;
  var layers = {};
  window.zebLayers = layers;
  map.attributionControl.setPrefix(esc(data.version));
  var base = {};
  if (data.tiles) {
    base['base map'] = L.tileLayer(data.tiles.url, {attribution: esc(data.tiles.attribution || ''),
                                                    maxZoom: 19}).addTo(map);
  }
  L.control.scale({imperial: false, position: 'bottomleft'}).addTo(map);

  // The contour bands of each pollutant (the first shown).
  (data.contours || []).forEach(function (ct, c) {
    var lv = data.levels[c] || [], cols = ramp(lv.length + 1);
    var features = ct.bands.map(function (b) {
      return {type: 'Feature', geometry: b.geometry,
              properties: {lower: b.lower, upper: b.upper, cls: b['class']}};
    });
    var g = L.geoJSON({type: 'FeatureCollection', features: features}, {
      style: function (f) {
        return {color: cols[f.properties.cls], weight: 0.6, opacity: 0.9,
                fillColor: cols[f.properties.cls], fillOpacity: 0.5};
      },
      onEachFeature: function (f, l) {
        l.bindTooltip(esc(ct.pollutant) + ' ' + csvDigits(f.properties.lower) + ' to ' +
                      csvDigits(f.properties.upper) + ' \u00b5g/m\u00b3', {sticky: true});
      }
    });
    g.zebPollutant = c;
    layers['contours ' + ct.pollutant] = g;
  });

  // The limits' lines.
  (data.exceedance || []).forEach(function (e, i) {
    var line = data.limit_lines[i];
    if (!line) return;
    var g = L.geoJSON(line, {style: {color: '#d7191c', weight: 2.5, dashArray: '8 5'}});
    g.bindTooltip('limit ' + esc(e.pollutant) + ' ' + csvDigits(e.limit) + ' \u00b5g/m\u00b3',
                  {sticky: true});
    layers['limit ' + e.pollutant + ' ' + csvDigits(e.limit)] = g;
  });

  // The region and the area sources' squares.
  var region = L.featureGroup();
  if (data.region) {
    L.polygon(data.region, {color: '#333', weight: 2, dashArray: '6 4', fill: false,
                            interactive: false}).addTo(region);
  }
  layers.region = region;
  var squares = L.featureGroup(), qmax = 0;
  data.squares.forEach(function (q) { qmax = Math.max(qmax, q.q1, q.q2); });
  data.squares.forEach(function (q) {
    var w = qmax > 0 ? Math.max(q.q1, q.q2) / qmax : 0;
    L.polygon(q.ring, {color: '#8c510a', weight: 0.5, fillColor: '#bf812d',
                       fillOpacity: 0.1 + 0.5 * w})
        .bindPopup('<b>Area source square ' + q.column + ', ' + q.row + '</b><br>Q1 ' +
                   csvDigits(q.q1) + ' g/s, Q2 ' + csvDigits(q.q2) + ' g/s<br>height ' +
                   csvDigits(q.height) + ' m')
        .addTo(squares);
  });
  layers['area sources'] = squares;

  // The stacks.
  var stackIcon = L.divIcon({className: 'zeb-stack', iconSize: [16, 16], iconAnchor: [8, 11],
    html: '<svg width="16" height="16" viewBox="0 0 16 16"><path d="M8 1 L15 14 L1 14 Z" ' +
          'fill="#fff" stroke="#000" stroke-width="2"/></svg>'});
  var stacks = L.featureGroup();
  data.stacks.forEach(function (s) {
    if (!s.at) return;
    var share = '';
    pollutants.forEach(function (name, c) {
      var p = data.peaks[c];
      if (!p || s.share[c] === null || s.share[c] === undefined) return;
      share += '<br>' + esc(name) + ': ' + short(s.share[c]) + ' % of the total at receptor ' +
               p.receptor + ' (the highest)';
    });
    L.marker(s.at, {icon: stackIcon, title: 'stack ' + s.number})
        .bindPopup('<b>Stack ' + s.number + '</b><br>height ' + csvDigits(s.height) +
                   ' m, diameter ' + csvDigits(s.diameter) + ' m<br>exit speed ' +
                   csvDigits(s.velocity) + ' m/s, gas ' + csvDigits(s.temperature) +
                   ' K<br>Q1 ' + csvDigits(s.q1) + ' g/s, Q2 ' + csvDigits(s.q2) + ' g/s' + share +
                   '<br>above the mixing height: ' + short(100 * s.above_lid_share) +
                   ' % of its frequency (its plume ends above the lid and adds nothing)')
        .addTo(stacks);
  });
  layers.stacks = stacks;

  // The receptors.
  function popupOf(i) {
    var r = data.receptors[i];
    var h = '<b>Receptor ' + r.receptor + '</b><table class="zeb-popup"><tr><td>x, y</td><td>' +
            csvDigits(r.x) + ', ' + csvDigits(r.y) + '</td></tr>';
    pollutants.forEach(function (name, c) {
      var v = r.values[c];
      ['area', 'point', 'total', 'calibrated'].forEach(function (q) {
        h += '<tr><td>' + esc(name) + ' ' + q + '</td><td data-zeb="' + esc(name + '_' + q) +
             '">' + csvDigits(v[q]) + '</td></tr>';
      });
      h += '<tr><td>' + esc(name) + ' observed</td><td data-zeb="' + esc(name + '_observed') +
           '">' + (v.observed === null ? 'not measured' : csvDigits(v.observed)) + '</td></tr>';
      if (r.top && r.top[c] && r.top[c].length) {
        h += '<tr><td>' + esc(name) + ' largest stacks</td><td>' + r.top[c].map(function (t) {
          return 'stack ' + t[0] + ': ' + csvDigits(t[1]);
        }).join('<br>') + '</td></tr>';
      }
    });
    var m = modes[currentMode];
    if (m && m.pollutant !== undefined && currentMode >= pollutants.length) {
      h += '<tr><td>' + esc(m.label) + '</td><td>' + csvDigits(m.value(i)) + '</td></tr>';
    }
    return h + '</table><div class="zeb-note">concentrations in \u00b5g/m\u00b3, x and y in ' +
           'map units</div>';
  }
  var receptors = L.featureGroup(), markers = [];
  data.receptors.forEach(function (r, i) {
    if (r.lat === null || r.lon === null) return;
    var mk = L.circleMarker([r.lat, r.lon], {radius: 6, weight: 1, color: '#222',
                                             fillOpacity: 0.95});
    mk.zebReceptor = r.receptor;
    mk.bindPopup(function () { return popupOf(i); });
    mk.bindTooltip('receptor ' + r.receptor, {direction: 'top', offset: [0, -6]});
    mk.addTo(receptors);
    markers[i] = mk;
  });
  layers.receptors = receptors;

  // The wind rose of the joint frequency function at the region's centre.
  var rose = data.rose, SPEED = ['#fef0d9', '#fdd49e', '#fdbb84', '#fc8d59', '#e34a33', '#b30000'];
  function roseSvg() {
    var n = rose.sectors, size = 130, cx = size / 2, R = size / 2 - 14, fmax = 0, k, w;
    var sums = rose.frequency.map(function (f) {
      return f.reduce(function (a, b) { return a + b; }, 0);
    });
    sums.forEach(function (s) { fmax = Math.max(fmax, s); });
    var s = '<svg width="' + size + '" height="' + size + '" viewBox="0 0 ' + size + ' ' + size +
            '">';
    [0.5, 1].forEach(function (f) {
      s += '<circle cx="' + cx + '" cy="' + cx + '" r="' + (R * f) +
           '" fill="none" stroke="#555" stroke-width="0.7" stroke-dasharray="2 2"/>';
    });
    var half = Math.PI / n * 0.85;
    for (k = 0; k < n; ++k) {
      var th = 2 * Math.PI * k / n, r0 = 0;
      // The directions the sector covers: sector 1, centred on north, from
      // 355 to 5 degrees of 36 (its label in the tables is 000-010).
      var covers = 'wind from ' + ((k * 360 / n - 180 / n + 360) % 360) + '\u00b0 to ' +
                   ((k * 360 / n + 180 / n) % 360) + '\u00b0';
      for (w = 0; w < 6; ++w) {
        var r1 = r0 + (fmax > 0 ? R * rose.frequency[k][w] / fmax : 0);
        if (r1 > r0) {
          var p = function (r, a) {
            return (cx + r * Math.sin(a)).toFixed(2) + ' ' + (cx - r * Math.cos(a)).toFixed(2);
          };
          s += '<path d="M' + p(r0, th - half) + ' L' + p(r1, th - half) + ' A' + r1 + ' ' + r1 +
               ' 0 0 1 ' + p(r1, th + half) + ' L' + p(r0, th + half) + ' A' + r0 + ' ' + r0 +
               ' 0 0 0 ' + p(r0, th - half) + ' Z" fill="' + SPEED[w] +
               '" fill-opacity="0.7" stroke="#333" stroke-width="0.4"><title>' + covers + ', ' +
               csvDigits(rose.speeds[w]) + ' m/s</title></path>';
        }
        r0 = r1;
      }
    }
    [['N', 0], ['E', 90], ['S', 180], ['W', 270]].forEach(function (d) {
      var a = d[1] * Math.PI / 180, r = R + 8;
      s += '<text x="' + (cx + r * Math.sin(a)).toFixed(1) + '" y="' +
           (cx - r * Math.cos(a) + 4).toFixed(1) + '" text-anchor="middle" class="zeb-rose-label">' +
           d[0] + '</text>';
    });
    return {svg: s + '</svg>', size: size, fmax: fmax};
  }
  var roseLayer = L.featureGroup(), roseInfo = null;
  if (rose.at) {
    roseInfo = roseSvg();
    L.marker(rose.at, {interactive: false, keyboard: false,
                       icon: L.divIcon({className: 'zeb-rose', html: roseInfo.svg,
                                        iconSize: [roseInfo.size, roseInfo.size]})})
        .addTo(roseLayer);
  }
  layers['wind rose'] = roseLayer;

  // Shown at the start: the first pollutant's contours, the limits, the
  // region, the stacks, the receptors (on top), the wind rose.
  var order = [];
  (data.contours || []).forEach(function (ct) { order.push('contours ' + ct.pollutant); });
  Object.keys(layers).forEach(function (k) { if (k.indexOf('limit ') === 0) order.push(k); });
  order.push('region', 'area sources', 'wind rose', 'stacks', 'receptors');
  // The switches show the names as text (Leaflet takes them as HTML).
  var overlays = {}, listed = {};
  order.forEach(function (k) {
    if (layers[k]) overlays[esc(k)] = layers[k];
    listed[k] = true;
  });
  Object.keys(layers).forEach(function (k) { if (!listed[k]) overlays[esc(k)] = layers[k]; });
  order.forEach(function (k, i) {
    if (!layers[k]) return;
    var on = k === 'area sources' ? false :
        k.indexOf('contours ') === 0 ? k === order[0] : true;
    if (on) layers[k].addTo(map);
  });
  L.control.layers(base, overlays, {collapsed: false, position: 'topright'}).addTo(map);

  // The legend: the receptors' colouring and each pollutant whose contours
  // are shown.
  var legend = L.control({position: 'bottomright'});
  legend.onAdd = function () {
    this.div = L.DomUtil.create('div', 'zeb-legend');
    L.DomEvent.disableClickPropagation(this.div);
    return this.div;
  };
  legend.addTo(map);
  function legendBlock(title, levels, colours) {
    var h = '<div class="zeb-legend-block"><div class="zeb-legend-title">' + esc(title) +
            '</div>';
    for (var k = levels.length; k >= 0; --k) {
      h += '<div class="zeb-legend-row"><span class="zeb-swatch" style="background:' +
           colours[k] + '"></span>' + esc(rangeText(levels, k)) + '</div>';
    }
    return h + '</div>';
  }
  var currentMode = 0;
  function updateLegend() {
    var shown = {}, h = '';
    var m = modes[currentMode];
    if (m && map.hasLayer(receptors)) {
      h += legendBlock(m.unit, m.levels, m.colours);
      if (!m.diverging) shown[m.pollutant] = true;
    }
    (data.contours || []).forEach(function (ct, c) {
      if (shown[c] || !map.hasLayer(layers['contours ' + ct.pollutant])) return;
      shown[c] = true;
      var lv = data.levels[c] || [];
      h += legendBlock(ct.pollutant + ' total, \u00b5g/m\u00b3', lv, ramp(lv.length + 1));
    });
    legend.div.innerHTML = h;
    legend.div.style.display = h ? '' : 'none';
  }
  function colourReceptors() {
    var m = modes[currentMode];
    data.receptors.forEach(function (r, i) {
      if (!markers[i]) return;
      var v = m.value(i);
      var fill = v === null || v === undefined || v !== v ? '#bbb' :
          m.colours[Math.min(classOf(m.levels, v), m.colours.length - 1)];
      markers[i].setStyle({fillColor: fill});
    });
    updateLegend();
  }
  map.on('overlayadd overlayremove', updateLegend);

  // The first view: the region, the receptors and the stacks.
  var bounds = L.latLngBounds([]);
  [region, receptors, stacks].forEach(function (g) {
    if (g.getLayers().length) bounds.extend(g.getBounds());
  });
  if (bounds.isValid()) map.fitBounds(bounds, {padding: [24, 24]});
  else map.setView([0, 0], 2);

  // -------------------------------------------------------------------------
  // The panel.

  var panel = document.getElementById('zeb-panel');
  function table(head, rows, cls) {
    var h = '<table class="' + (cls || 'zeb-table') + '"><thead><tr>' + head.map(function (x) {
      return '<th>' + esc(x) + '</th>';
    }).join('') + '</tr></thead><tbody>';
    rows.forEach(function (r) {
      h += '<tr' + (r.receptor ? ' data-receptor="' + r.receptor + '"' : '') + '>' +
           r.cells.map(function (x) { return '<td>' + x + '</td>'; }).join('') + '</tr>';
    });
    return h + '</tbody></table>';
  }
  var STATS = ['n', 'FAC2', 'MB', 'MGE', 'NMB', 'NMGE', 'RMSE', 'r', 'COE', 'IOA'];
  var h = '<h1>' + esc(data.title || 'zeb run') + '</h1>';
  h += '<p class="zeb-meta">Run ' + data.deck.run + ' \u00b7 ' + data.deck.sectors +
       ' sectors \u00b7 ' + data.deck.stacks + ' stacks \u00b7 ' + data.deck.area_sources +
       ' area sources \u00b7 ' + data.receptors.length + ' receptors' +
       (data.grid ? ' \u00b7 grid of ' + csvDigits(data.grid.dx) + ' m (' + data.grid.columns +
                    ' \u00d7 ' + data.grid.rows + ' cells)' : '') + '</p>';
  h += '<details><summary>Run</summary><table class="zeb-kv">' +
       '<tr><td>version</td><td>' + esc(data.version) + '</td></tr>' +
       '<tr><td>CRS</td><td>' + esc(data.crs) + '</td></tr>' +
       '<tr><td>deck SHA-256</td><td class="zeb-hash">' + esc(data.sha256 || '') + '</td></tr>' +
       '<tr><td>options</td><td>' + data.options.map(esc).join(' ') + '</td></tr>' +
       '<tr><td>schemes</td><td>area ' + data.deck.KLOW + ', point ' + data.deck.KHIGH +
       '</td></tr><tr><td>calibration</td><td>' + pollutants.map(function (p, c) {
         return esc(p) + ': ' + csvDigits(data.deck.CALB[c]) + ' \u00d7 total + ' +
                csvDigits(data.deck.CALA[c]);
       }).join('<br>') + '</td></tr></table></details>';
  if (modes.length > 1) {
    h += '<label class="zeb-select">Colour the receptors by <select id="zeb-colour">' +
         modes.map(function (m, i) {
           return '<option value="' + i + '">' + esc(m.label) + '</option>';
         }).join('') + '</select></label>';
  }
  // The ten highest receptors.
  h += '<h2>Highest receptors</h2>';
  pollutants.forEach(function (name, c) {
    var idx = data.receptors.map(function (r, i) { return i; }).filter(function (i) {
      return data.receptors[i].values[c].total === data.receptors[i].values[c].total;
    });
    idx.sort(function (a, b) {
      return data.receptors[b].values[c].total - data.receptors[a].values[c].total || a - b;
    });
    h += '<h3>' + esc(name) + '</h3>' + table(['#', 'receptor', 'total', 'calibrated'],
        idx.slice(0, 10).map(function (i, k) {
          var r = data.receptors[i];
          return {receptor: r.receptor, cells: [k + 1, r.receptor, short(r.values[c].total),
                                                short(r.values[c].calibrated)]};
        }), 'zeb-table zeb-top');
  });
  // The monitors.
  h += '<h2>Monitors</h2>';
  var anyMonitor = false;
  pollutants.forEach(function (name, c) {
    var rows = [];
    data.receptors.forEach(function (r) {
      var v = r.values[c];
      if (v.observed === null) return;
      var ratio = function (m) { return v.observed ? Number((m / v.observed).toPrecision(3)) : ''; };
      rows.push({receptor: r.receptor, cells: [r.receptor, csvDigits(v.observed), short(v.total),
          short(v.calibrated), ratio(v.total), ratio(v.calibrated)]});
    });
    if (!rows.length) return;
    anyMonitor = true;
    h += '<h3>' + esc(name) + '</h3><div class="zeb-scroll">' + table(['receptor', 'obs.',
        'total', 'calib.', 'total/obs.', 'calib./obs.'], rows) + '</div>';
  });
  if (!anyMonitor) h += '<p>No receptor has an observed value.</p>';
  // The statistics: a column per pollutant and compared value, or, for a
  // sweep, a table per pollutant and compared value with a column per
  // scenario.
  h += '<h2>Statistics</h2><div class="zeb-stats">';
  function statsTable(head, columns) {
    var rows = STATS.map(function (k) {
      return {cells: [k].concat(columns.map(function (s) {
        if (!s) return '';
        return k === 'n' ? s.n : '<span title="' + csvDigits(s[k]) + '">' + short(s[k]) +
                                 '</span>';
      }))};
    });
    return '<div class="zeb-scroll">' + table([''].concat(head), rows, 'zeb-table') + '</div>';
  }
  var scenarioStats = (data.scenarios || []).filter(function (s) { return s.statistics; });
  if (scenarioStats.length) {
    data.statistics.forEach(function (base, i) {
      h += '<h3>' + esc(base.pollutant) + ', ' + base.values + '</h3>' + statsTable(
          scenarioStats.map(function (s) { return esc(s.name); }),
          scenarioStats.map(function (s) { return s.statistics[i]; }));
    });
  } else {
    h += statsTable(data.statistics.map(function (s) {
      return esc(s.pollutant) + ' ' + (s.values === 'calibrated' ? 'calib.' : s.values);
    }), data.statistics);
  }
  h += '</div><p class="zeb-note">Over the receptors with an observed value; empty where a ' +
       'statistic cannot be computed (fewer than two pairs, no spread).</p>';
  // The limits.
  if (data.exceedance.length) {
    h += '<h2>Limits</h2>' + table(['pollutant', 'limit', 'cells above', 'area km\u00b2',
                                    'receptors above'], data.exceedance.map(function (e) {
      return {cells: [esc(e.pollutant), csvDigits(e.limit),
                      e.cells_above === null ? '' : e.cells_above,
                      e.area_km2 === null ? '' : short(e.area_km2),
                      e.receptors_above.length ? e.receptors_above.join(', ') : 'none']};
    }), 'zeb-table zeb-limits');
  }
  if (roseInfo) {
    h += '<h2>Wind rose</h2><p class="zeb-note">Frequency of the wind from each sector (the ' +
         'joint frequency function, all stability classes), at the centre of the region; ' +
         'outer ring ' + short(100 * roseInfo.fmax) + ' %.</p><div class="zeb-speeds">' +
         rose.speeds.map(function (u, w) {
           return '<span><span class="zeb-swatch" style="background:' + SPEED[w] + '"></span>' +
                  csvDigits(u) + ' m/s</span>';
         }).join(' ') + '</div>';
  }
  panel.innerHTML = h;
  var select = document.getElementById('zeb-colour');
  if (select) {
    select.addEventListener('change', function () {
      currentMode = parseInt(select.value, 10);
      colourReceptors();
    });
  }
  // A row of a receptor opens its popup.
  Array.prototype.forEach.call(panel.querySelectorAll('tr[data-receptor]'), function (tr) {
    tr.addEventListener('click', function () {
      var n = parseInt(tr.getAttribute('data-receptor'), 10);
      data.receptors.forEach(function (r, i) {
        if (r.receptor === n && markers[i]) {
          if (!map.hasLayer(receptors)) receptors.addTo(map);
          markers[i].openPopup();
        }
      });
    });
  });
  window.zebColourBy = function (label) {
    for (var i = 0; i < modes.length; ++i) {
      if (modes[i].label === label) {
        currentMode = i;
        if (select) select.value = String(i);
        colourReceptors();
        return true;
      }
    }
    return false;
  };
  colourReceptors();
})();
