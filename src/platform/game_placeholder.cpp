namespace ludo {
int gameBuilt() { return 1; }
}  // namespace ludo
