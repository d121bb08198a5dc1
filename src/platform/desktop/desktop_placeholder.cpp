// The SDL window arrives with the desktop engine.
namespace ludo::desktop {
int desktopBuilt() { return 1; }
}  // namespace ludo::desktop
