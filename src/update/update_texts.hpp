#pragma once
// Every text the update check shows, byte for byte. Errors are shown after
// kUnavailablePrefix.
namespace duvovu::text {

inline constexpr const char* kCheckingForUpdates = "Checking for updates…";
inline constexpr const char* kDownloadingUpdate = "Downloading a verified update…";
inline constexpr const char* kInstallingUpdate = "Installing update. Duvovu will restart…";
inline constexpr const char* kNoSignedRelease = "Automatic updates will be available with a signed release.";
inline constexpr const char* kLatestVersion = "You're using the latest version.";
inline constexpr const char* kUnavailablePrefix = "Update unavailable: ";

inline constexpr const char* kPolicyNotConfigured = "The release policy is not configured";
inline constexpr const char* kInvalidReleaseHosting = "Invalid release hosting";
inline constexpr const char* kCannotStartUpdater = "Cannot start updater";
inline constexpr const char* kCannotVerifyMetadata = "Cannot verify update metadata";
inline constexpr const char* kPolicyMismatch = "The update does not match the signed release policy";
inline constexpr const char* kInvalidArtifact = "Invalid update artifact";
inline constexpr const char* kArtifactOutsideLocation = "The update artifact is outside the configured release location";
inline constexpr const char* kArtifactNotAuthorized = "The update artifact is not authorized";
inline constexpr const char* kDownloadFailed = "Update download or signature verification failed";
inline constexpr const char* kContentMismatch = "The update content does not match the signed release";
inline constexpr const char* kMissingTrustedPublisher = "Missing trusted publisher";
inline constexpr const char* kPublisherUnverified = "The Windows installer publisher could not be verified";
inline constexpr const char* kInstallFailed = "Installation failed. Duvovu has resumed sharing.";

}  // namespace duvovu::text
