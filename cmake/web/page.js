// Runs before the game starts (emcc --pre-js). In a browser: the player's data folder lives in
// IndexedDB and is read back before main() (or, where the browser's storage cannot be used, in memory,
// and the menu says so once); the tab's visibility reaches the game; sound starts on the first touch,
// click or key, as browsers require; the screen stays on during a run; the page asks the browser to keep
// its storage once there is something to lose; a new build is announced. In node: nothing of that, the
// plain in-memory files.
(function () {
  var inBrowser = typeof window === 'object' && typeof document === 'object';
  Module.preRun = Module.preRun || [];
  if (!inBrowser) {
    // node: the host's files under /host, for what a run is told to write (--record /host/tmp/x).
    Module.preRun.push(function () {
      if (typeof NODEFS === 'undefined') return;
      FS.mkdir('/host');
      FS.mount(NODEFS, { root: '/' }, '/host');
    });
    return;
  }
  var $ = function (id) { return document.getElementById(id); };

  // ---- notices over the game
  var notices = {};
  function notice(id, text, button, onButton, seconds) {
    var n = notices[id];
    if (!n) {
      n = notices[id] = document.createElement('div');
      n.className = 'notice';
      n.id = 'notice-' + id;
      n.setAttribute('role', 'status');
      n.appendChild(document.createElement('span'));
      document.body.appendChild(n);
    }
    n.firstChild.textContent = text;
    if (button && !n.querySelector('button')) {
      var b = document.createElement('button');
      b.type = 'button';
      b.textContent = button;
      b.addEventListener('click', onButton);
      n.appendChild(b);
    }
    n.classList.remove('hidden');
    clearTimeout(n.timer);
    if (seconds) n.timer = setTimeout(function () { n.classList.add('hidden'); }, seconds * 1000);
  }
  function unnotice(id) { if (notices[id]) notices[id].classList.add('hidden'); }
  Module.swerveNotices = notices;

  // ---- the saves
  // The data folder the game picks: ~/.local/share/swerve, with emscripten's HOME.
  var saves = '/home/web_user/.local/share/swerve';
  Module.swerveVolatile = null; // why the saves live in memory only, when they do
  // Whether IndexedDB can be used here at all (missing, or refused, as in some private windows).
  function probe(done) {
    try {
      if (typeof indexedDB === 'undefined' || !indexedDB || typeof IDBFS === 'undefined') { done('no IndexedDB'); return; }
      var r = indexedDB.open('swerve-probe');
      r.onsuccess = function () { r.result.close(); try { indexedDB.deleteDatabase('swerve-probe'); } catch (e) {} done(null); };
      r.onerror = function () { done('IndexedDB refused (' + (r.error && r.error.name) + ')'); };
      r.onblocked = function () { done(null); };
    } catch (e) {
      done('IndexedDB refused (' + (e && e.name || e) + ')');
    }
  }
  Module.preRun.push(function () {
    FS.mkdirTree(saves);
    addRunDependency('swerve-saves');
    var mount = function () {
      probe(function (why) {
        if (why) {
          // The game runs on, with its files in memory: the menu says so once.
          console.warn('swerve: the saves are kept in memory only: ' + why);
          Module.swerveVolatile = why;
          removeRunDependency('swerve-saves');
          return;
        }
        FS.mount(IDBFS, {}, saves);
        Module.swerveSavesMounted = true;
        FS.syncfs(true, function (err) {
          if (err) console.error('swerve: the saves could not be read from the browser storage: ' + err);
          removeRunDependency('swerve-saves');
        });
      });
    };
    // One tab at a time, as the desktop game takes its data folder: each tab reads the saves once and
    // writes all of its copy back, so a second tab would put back what it read at its start over the
    // first one's progress. A second tab waits, says why, and starts once the first one is closed.
    if (!(navigator.locks && navigator.locks.request)) { mount(); return; }
    var held = function () {
      mount();
      return new Promise(function () {}); // kept for the page's life
    };
    navigator.locks.request('swerve-saves', { ifAvailable: true }, function (lock) {
      if (lock) return held();
      var note = document.createElement('div');
      note.id = 'another-tab';
      note.textContent = 'Swerve is open in another tab. Close it, and the game starts here.';
      note.style.cssText = 'position:absolute;left:8%;right:8%;top:62%;text-align:center;color:#eee;font:18px sans-serif';
      document.body.appendChild(note);
      console.warn('swerve: waiting for the game in another tab to close');
      navigator.locks.request('swerve-saves', function () {
        note.remove();
        return held();
      });
    });
  });
  // Writes the data folder back to IndexedDB (the game calls this after each commit). One write at a
  // time; a failed one is tried again (after 1, 3, 10 and then every 30 seconds) and the player hears of
  // it, in the desktop game's words, until a write goes through.
  var sync = { busy: false, again: false, failures: 0, timer: 0 };
  Module.swerveSyncSaves = function () {
    if (!Module.swerveSavesMounted) return;
    if (sync.busy) { sync.again = true; return; }
    sync.busy = true;
    clearTimeout(sync.timer);
    FS.syncfs(false, function (err) {
      sync.busy = false;
      if (err) {
        sync.failures++;
        console.error('swerve: the saves could not be written to the browser storage: ' + err);
        if (sync.failures === 1) notice('save', 'Progress cannot be saved now', null, null, 5);
        var delay = [1, 3, 10][sync.failures - 1] || 30;
        sync.timer = setTimeout(Module.swerveSyncSaves, delay * 1000);
      } else {
        if (sync.failures) unnotice('save');
        sync.failures = 0;
        window.swerveSynced++;
      }
      if (sync.again) { sync.again = false; Module.swerveSyncSaves(); }
    });
  };
  window.swerveSynced = 0;
  document.addEventListener('visibilitychange', function () {
    if (Module.calledRun) Module._swerve_web_visibility(document.hidden ? 1 : 0);
    if (!document.hidden) { wake(wantWake); if (registration) registration.update().catch(function () {}); }
  });
  // The page's last moments: whatever was committed goes to the storage.
  window.addEventListener('pagehide', function () {
    if (Module.swerveSavesMounted) FS.syncfs(false, function () {});
  });

  // ---- sound starts with the first touch
  var resume = function () {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  };
  ['touchstart', 'touchend', 'mousedown', 'keydown', 'pointerdown'].forEach(function (type) {
    window.addEventListener(type, resume, true);
  });

  // ---- the screen stays on during a run
  var lock = null, wantWake = false;
  Module.swerveWake = 'none';
  function wake(on) {
    wantWake = on;
    if (on && !lock && navigator.wakeLock && !document.hidden) {
      lock = 'asking';
      Module.swerveWake = 'asked';
      navigator.wakeLock.request('screen').then(function (l) {
        lock = l;
        Module.swerveWake = 'held';
        l.addEventListener('release', function () { lock = null; Module.swerveWake = 'released'; });
        if (!wantWake) l.release();
      }, function (e) {
        lock = null;
        Module.swerveWake = 'refused (' + (e && e.name) + ')';
      });
    } else if (!on && lock && lock !== 'asking') {
      lock.release();
    }
  }

  // ---- full screen
  var fs = $('fullscreen');
  var standalone = window.matchMedia && (matchMedia('(display-mode: fullscreen)').matches || matchMedia('(display-mode: standalone)').matches);
  if (fs) fs.addEventListener('click', function () {
    var el = document.documentElement;
    if (!el.requestFullscreen) return;
    el.requestFullscreen({ navigationUI: 'hide' }).then(function () {
      // The portrait lock, where the browser allows it (full screen on a phone).
      if (screen.orientation && screen.orientation.lock) screen.orientation.lock('portrait').catch(function () {});
    }).catch(function (e) { console.warn('swerve: no full screen: ' + e); });
    Module.canvas.focus();
  });
  document.addEventListener('fullscreenchange', function () { showChrome(lastState); });

  // ---- what the page shows beside the game, by the game's screen
  var lastState = null, best0 = null, coins0 = null, persistAsked = false, volatileSaid = false, update = null;
  function showChrome(state) {
    var menu = state === 'MM';
    var canFull = fs && document.fullscreenEnabled && !document.fullscreenElement && !standalone;
    if (fs) fs.classList.toggle('hidden', !(menu && canFull));
    $('licences').classList.toggle('hidden', !menu);
    if (update) {
      if (state !== 'IG') notice('update', 'A new version of Swerve is ready.', 'Restart', restart);
      else unnotice('update');
    }
  }
  function watch() {
    var s = window.swerveState && window.swerveState();
    if (!s) return;
    if (s.state !== lastState) {
      lastState = s.state;
      wake(s.state === 'IG');
      showChrome(s.state);
      if (s.state === 'MM' && Module.swerveVolatile && !volatileSaid) {
        volatileSaid = true;
        notice('volatile', 'This browser cannot keep saves: progress lasts until the page is closed.', null, null, 8);
      }
    }
    // Something to lose: the first purchase (coins spent) or a new best score. The browser is asked
    // once to keep this site's storage rather than evict it when space runs short.
    if (best0 === null) { best0 = s.best; coins0 = s.coins; }
    if (!persistAsked && (s.best > best0 || s.coins < coins0) && navigator.storage && navigator.storage.persist) {
      persistAsked = true;
      navigator.storage.persist().then(function (granted) { Module.swervePersisted = granted; });
    }
    coins0 = s.coins;
  }

  // ---- a new build
  var registration = null;
  function restart() {
    var w = update;
    navigator.serviceWorker.addEventListener('controllerchange', function () {
      if (Module.swerveSavesMounted) FS.syncfs(false, function () { location.reload(); });
      else location.reload();
    });
    w.postMessage({ type: 'take-over' });
  }
  function offline() {
    if (!('serviceWorker' in navigator) || location.protocol === 'file:') return;
    navigator.serviceWorker.register('sw.js').then(function (reg) {
      registration = reg;
      var found = function (w) {
        if (!w) return;
        var ready = function () {
          if (w.state === 'installed' && navigator.serviceWorker.controller) { update = w; showChrome(lastState); }
        };
        w.addEventListener('statechange', ready);
        ready();
      };
      found(reg.waiting);
      reg.addEventListener('updatefound', function () { found(reg.installing); });
      // What this visit fetched before the worker ran (the art for this screen) is kept offline too.
      navigator.serviceWorker.ready.then(function (r) {
        if (r.active) r.active.postMessage({ type: 'keep', urls: Module.swerveUrls || [] });
      });
    }).catch(function (e) { console.warn('swerve: no offline copy: ' + e); });
  }

  // ---- the game is up
  Module.swerveStarted = function () {
    Module.swerveRunning = true;
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        var l = $('loading');
        if (l) l.classList.add('hidden');
        Module.swerveShownAt = performance.now();
      });
    });
    setInterval(watch, 250);
    // After the game's own downloads: the offline copy's would compete with them.
    offline();
  };
  Module.swerveEnded = function () {
    Module.swerveRunning = false;
    wake(false);
  };
  // The test hook: the game's values ({state, score, best, coins, lane, nearMisses, traffic}), once the game runs.
  window.swerveState = function () {
    if (!Module.calledRun || !Module._swerve_web_ready()) return null;
    return JSON.parse(UTF8ToString(Module._swerve_web_state()));
  };
})();
