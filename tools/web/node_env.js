// Linked into the programs run under Node (--pre-js): they see the environment they were
// started in, as native programs do (DOTS_PATHS, DOTS_REFERENCE), not Emscripten's stand-in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) {
    ENV[name] = process.env[name];
  }
});
