// The game screens and hosts are added file by file beside this one.
namespace zepo::tablescreens {}
