// The page's loader, inside index.html (site.py puts it there with the build's file names). One progress
// bar over everything the game needs before it starts: the code (compiled while it downloads), the
// scenes and fonts, and the art package at the scale this screen needs. A failure says so and offers a
// retry. The canvas's backing store is capped and follows the frame rate (swervePixelRatio).
(function () {
  var build = SWERVE_BUILD;
  var $ = function (id) { return document.getElementById(id); };

  // ---- the canvas's backing store
  // At most 2 device pixels a CSS pixel and 1.5 million pixels; lowered a step while frames run over
  // their budget, raised again when they are cheap. SDL asks for the ratio on every resize.
  var limits = { ratio: 2, pixels: 1.5e6 };
  var steps = [1, 0.85, 0.72, 0.6, 0.5];
  var level = 0;
  function boxSize() { var r = Module.canvas.getBoundingClientRect(); return [r.width, r.height]; }
  function cappedRatio() {
    var dpr = window.devicePixelRatio || 1, s = boxSize(), area = s[0] * s[1];
    var r = Math.min(dpr, limits.ratio);
    if (area > 0 && area * r * r > limits.pixels) r = Math.sqrt(limits.pixels / area);
    return r;
  }
  // Never below a device pixel a CSS pixel (where the cap allows one): the steps trade a sharp
  // screen's extra pixels, not the picture itself.
  Module.swervePixelRatio = function () { var c = cappedRatio(); return Math.max(Math.min(1, c), c * steps[level]); };
  function setLevel(l) {
    if (l === level) return;
    level = l;
    window.dispatchEvent(new Event('resize')); // SDL reads the ratio again and resizes the canvas
  }
  // Frame intervals from the page's own animation frames: a second's median over budget (about 50 fps or
  // worse), or more than 3 of its 60 frames late by a whole refresh, steps down; a level is tried again
  // only after a while of cheap seconds (on time, not one frame late), and each level that failed waits
  // twice as long before the next try. Every step redraws the menu's layer at the new size (a stall of
  // its own), so a machine that drops a frame now and then stays where it is rather than flip.
  var pacing = { last: 0, times: [], downAt: 0, wait: [4000, 4000, 4000, 4000, 4000], cheapSince: 0 };
  function median(a) { var b = a.slice().sort(function (x, y) { return x - y; }); return b[b.length >> 1]; }
  function pace(now) {
    requestAnimationFrame(pace);
    if (document.hidden || !Module.swerveRunning) { pacing.last = 0; return; }
    if (pacing.last) pacing.times.push(now - pacing.last);
    pacing.last = now;
    if (pacing.times.length < 60) return;
    var m = median(pacing.times), long = pacing.times.filter(function (t) { return t > 25; }).length;
    pacing.times.length = 0;
    if ((m > 20 || long > 3) && level < steps.length - 1) {
      pacing.wait[level] *= 2;
      setLevel(level + 1);
      pacing.cheapSince = 0;
    } else if (m < 17.5 && long === 0 && level > 0) {
      if (!pacing.cheapSince) pacing.cheapSince = now;
      if (now - pacing.cheapSince > pacing.wait[level - 1]) { setLevel(level - 1); pacing.cheapSince = 0; }
    } else {
      pacing.cheapSince = 0;
    }
  }
  requestAnimationFrame(pace);
  Module.swerveBacking = function () {
    var c = Module.canvas;
    return { width: c.width, height: c.height, level: level, ratio: Module.swervePixelRatio() };
  };
  // The art at the scale the canvas draws it: the game's canvas is 1080 pixels wide.
  var scales = Object.keys(build.art).map(Number).sort();
  var artScale = scales[0];
  var want = boxSize()[0] * cappedRatio() / 1080;
  for (var i = 0; i < scales.length; ++i) if (scales[i] >= want) { artScale = scales[i]; break; } else artScale = scales[i];
  var art = build.art[artScale];
  Module.swerveArtScale = artScale;

  // ---- loading
  var text = $('load-text'), bar = $('bar');
  var total = build.sizes['index.wasm'] + build.sizes['index.data'] + art.size, loaded = 0;
  function progress(n) {
    loaded += n;
    var p = Math.min(100, Math.round(loaded * 100 / total));
    bar.firstChild.style.width = p + '%';
    bar.setAttribute('aria-valuenow', p);
  }
  var failed = false;
  function fail(why) {
    if (failed) return;
    failed = true;
    console.warn('swerve: could not load: ' + why);
    text.textContent = 'Could not load — check the connection and retry.';
    $('retry').classList.remove('hidden');
    bar.classList.add('hidden');
  }
  $('retry').addEventListener('click', function () { location.reload(); });
  Module.locateFile = function (name) { return build.files[name] || name; };
  Module.swerveUrls = [];
  // A response whose body counts its bytes on the progress bar as they arrive.
  function counted(url, type) {
    Module.swerveUrls.push(url);
    return fetch(url).then(function (res) {
      if (!res.ok) throw new Error(url + ': HTTP ' + res.status);
      if (!res.body || !window.ReadableStream) return res;
      var reader = res.body.getReader();
      var body = new ReadableStream({
        pull: function (c) {
          return reader.read().then(function (r) {
            if (r.done) { c.close(); return; }
            progress(r.value.byteLength);
            c.enqueue(r.value);
          });
        },
      });
      return new Response(body, { headers: { 'Content-Type': type } });
    });
  }
  var wasmUrl = build.files['index.wasm'];
  var compiled = (WebAssembly.compileStreaming
    ? WebAssembly.compileStreaming(counted(wasmUrl, 'application/wasm'))
    : counted(wasmUrl, 'application/wasm').then(function (r) { return r.arrayBuffer(); }).then(WebAssembly.compile));
  var packages = {};
  function bytes(name) {
    var url = build.files[name];
    return counted(url, 'application/octet-stream').then(function (r) { return r.arrayBuffer(); })
      .then(function (b) { packages[url] = b; });
  }
  function script(src) {
    return new Promise(function (ok, no) {
      var s = document.createElement('script');
      s.src = src;
      s.onload = ok;
      s.onerror = function () { no(new Error(src + ': not loaded')); };
      document.body.appendChild(s);
    });
  }
  Module.getPreloadedPackage = function (url) {
    var b = packages[url];
    delete packages[url];
    return b;
  };
  Module.setStatus = function () {}; // the bar says it
  Module.onAbort = function (what) { fail('the game stopped (' + what + ')'); };
  Promise.all([compiled, bytes('index.data'), bytes(art.data)]).then(function (r) {
    var wasm = r[0];
    text.textContent = 'Starting…';
    Module.instantiateWasm = function (imports, ok) {
      WebAssembly.instantiate(wasm, imports).then(function (inst) { ok(inst, wasm); }, function (e) { fail(e); });
      return {};
    };
    return script(art.js).then(function () { return script(build.files['index.js']); });
  }).catch(function (e) { fail(e && e.message || e); });
  Module.swerveBuild = build.build;
})();
