// Linked into every program of the ASan build: what LeakSanitizer does not report.
// Only objects that Qt itself (or a library below it) keeps until the process ends;
// a leak of ours is still reported from the frame of ours that allocated it.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n"                              // the offscreen platform's screen and windows
           "leak:QScreen::QScreen\n"                              // ... whose screen Qt never deletes there
           "leak:QtSharedPointer::ExternalRefCountData::getAndRef\n"  // the guards that point at them
           "leak:QObject::QObject\n"                              // their private parts (never ours directly)
           "leak:libfontconfig.so\n"                              // fontconfig's caches
           "leak:libdbus-1.so\n";                                 // D-Bus's own (the xcb platform's)
}
