// The application's version, as the build knows it.
namespace zepo {
const char* appVersion() { return "0.1.0"; }
}  // namespace zepo
