# Build-time settings of the product (nothing is read at run time).

# Release settings; empty means "no signed release" (updates stay off).
set(DUVOVU_UPDATE_PUBLIC_KEY "" CACHE STRING "Base64 of the minisign public key file used to verify releases")
set(DUVOVU_RELEASE_LOCATION "" CACHE STRING "https URL of the folder holding latest.json and the installers")
# The installer's Authenticode signer: its certificate subject's O and CN,
# compared as text (both needed for updates to install); the fingerprint pin
# (SHA-256 of the signer certificate's DER, 64 hex digits) is optional and,
# when set, must hold as well.
set(DUVOVU_PUBLISHER_ORGANIZATION "" CACHE STRING "Subject O of the installer's Authenticode signer certificate")
set(DUVOVU_PUBLISHER_COMMON_NAME "" CACHE STRING "Subject CN of the installer's Authenticode signer certificate")
set(DUVOVU_PUBLISHER_FINGERPRINT "" CACHE STRING "Optional SHA-256 of the signer certificate (64 hex digits)")
set(DUVOVU_MAX_ARTIFACT_BYTES "536870912" CACHE STRING "Largest installer the updater downloads")

# The maker's browser extensions allowed to start the browser host relay.
set(DUVOVU_EXTENSION_ORIGIN_1 "chrome-extension://abcdefghijklmnopabcdefghijklmnop/" CACHE STRING "Allowed extension origin")
set(DUVOVU_EXTENSION_ORIGIN_2 "chrome-extension://ponmlkjihgfedcbaponmlkjihgfedcba/" CACHE STRING "Allowed extension origin")
set(DUVOVU_EXTENSION_ORIGIN_3 "chrome-extension://gohagohagohagohagohagohagohagoha/" CACHE STRING "Allowed extension origin")
# The name browsers know the relay by (its native-messaging host name); the
# extensions call connectNative with it.
set(DUVOVU_NATIVE_MESSAGING_HOST "com.quenrich.corvanta.bridge" CACHE STRING "Native-messaging host name of the browser host relay")
