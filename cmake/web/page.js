// Runs before the game starts (emcc --pre-js). In a browser: the player's data folder lives in
// IndexedDB and is read back before main(); the tab's visibility reaches the game; sound starts on the
// first touch, click or key, as browsers require. In node: nothing of that, the plain in-memory files.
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
  // The data folder the game picks: ~/.local/share/swerve, with emscripten's HOME.
  var saves = '/home/web_user/.local/share/swerve';
  Module.preRun.push(function () {
    FS.mkdirTree(saves);
    addRunDependency('swerve-saves');
    var mount = function () {
      FS.mount(IDBFS, {}, saves);
      Module.swerveSavesMounted = true;
      FS.syncfs(true, function (err) {
        if (err) console.error('swerve: the saves could not be read from the browser storage: ' + err);
        removeRunDependency('swerve-saves');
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
      note.style.cssText = 'position:absolute;left:8%;right:8%;top:40%;text-align:center;color:#eee;font:18px sans-serif';
      document.body.appendChild(note);
      var status = document.getElementById('status'); // the loader's progress would sit under the note
      if (status) status.style.visibility = 'hidden';
      console.warn('swerve: waiting for the game in another tab to close');
      navigator.locks.request('swerve-saves', function () {
        note.remove();
        if (status) status.style.visibility = '';
        return held();
      });
    });
  });
  document.addEventListener('visibilitychange', function () {
    if (Module.calledRun) Module._swerve_web_visibility(document.hidden ? 1 : 0);
  });
  // The page's last moments: whatever was committed goes to the storage.
  window.addEventListener('pagehide', function () {
    if (Module.swerveSavesMounted) FS.syncfs(false, function () {});
  });
  var resume = function () {
    var sdl = Module.SDL2;
    if (sdl && sdl.audioContext && sdl.audioContext.state === 'suspended') sdl.audioContext.resume();
  };
  ['touchstart', 'touchend', 'mousedown', 'keydown', 'pointerdown'].forEach(function (type) {
    window.addEventListener(type, resume, true);
  });
  // The test hook: the game's values ({state, score, best, coins}), once the game runs.
  window.swerveState = function () {
    if (!Module.calledRun || !Module._swerve_web_ready()) return null;
    return JSON.parse(UTF8ToString(Module._swerve_web_state()));
  };
  window.swerveSynced = 0;
  Module.swerveSynced = function (ok) { if (ok) window.swerveSynced++; };
})();
