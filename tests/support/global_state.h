#pragma once

// Puts the process-wide state the core keeps in singletons and hooks back to
// that of a fresh start before sign-in: full permissions, no acting user, no
// refusal sink, no shared backend client, and the outbox wired as the
// application wires it, with no drain started by
// writes. Every TempAppDirTest runs it before and after each test.
void resetGlobalState();
