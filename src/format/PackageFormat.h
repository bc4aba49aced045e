// The two XML packages that an installer carries as RCDATA resources, in one place for the
// installer that reads them and the authoring tool that writes them.
//
// Settings package, resource EXFILES (no declaration, no blanks or line breaks between elements):
//   <app isscreensaver="Yes|No">
//     <externalfiles filenum="0"><filenames></filenames><fullpaths></fullpaths>
//       <filedata><file0></file0></filedata></externalfiles>            (empty shape, not read)
//     <exeinstaller topimagefilename=".." installerimagefilename=".." title=".." welcomescreen=".."
//                   folderscreen=".." installationscreen=".." finishedscreen=".."
//                   installfolder=".." tncfilename=".." launch="..|Select...">
//       <topimagedata>BMP, base64</topimagedata>
//       <installerimagedata>BMP, base64</installerimagedata>
//       <tncdata>RTF or plain text, base64</tncdata></exeinstaller></app>
//
// Payload package, resource EXDFILES:
//   <app><externalfiles filenum="N">
//     <filenames>name0,sub\name1,...,</filenames>    (every name followed by a comma)
//     <fullpaths>authoring-side paths, not read</fullpaths>
//     <filedata><file0 size="BYTES" xxh3="16 HEX DIGITS">base64, one line</file0>...
//               <fileN-1 ...>..</fileN-1></filedata>
//   </externalfiles></app>
//
// `size` (decimal) and `xxh3` (Checksum.h) describe the decoded bytes of each file, so that a
// damaged or cut package is found before anything is installed. Both are optional: packages
// written before them, or by hand, carry neither and install unchecked; a package that gives one
// of them for a file is checked on that one.
//
// Attribute values and texts are entity-encoded; all text is single-byte in the installing
// machine's ANSI code page.
#pragma once

namespace tessel::format {

inline constexpr char kSettingsResource[] = "EXFILES";
inline constexpr char kPayloadResource[] = "EXDFILES";
inline constexpr char kDefaultLicenceResource[] = "RTFDA";
// The uninstaller program in gzip form (Gzip.h): the installer writes it out unpacked, and
// `tessel-pack check` reports that size. TesselInstaller.cmake reads the names from here for the
// installers' .rc files: keep each definition on one line.
inline constexpr char kUninstallerResource[] = "UNINST";
// The built-in side picture and banner (gzip form), and the icon group the window and Explorer
// show, which `tessel-pack build` replaces with the product's icon.
inline constexpr char kSidePictureResource[] = "TESSELSIDE";
inline constexpr char kBannerResource[] = "TESSELBANNER";
inline constexpr char kMainIconResource[] = "MAINICON";

inline constexpr char kRootElement[] = "app";
inline constexpr char kExternalFilesElement[] = "externalfiles";
inline constexpr char kFileCountAttribute[] = "filenum";
inline constexpr char kFileNamesElement[] = "filenames";
inline constexpr char kFullPathsElement[] = "fullpaths";
inline constexpr char kFileDataElement[] = "filedata";
inline constexpr char kFileElementPrefix[] = "file";
inline constexpr char kFileNameSeparator[] = ",";
inline constexpr char kFileSizeAttribute[] = "size";
inline constexpr char kFileChecksumAttribute[] = "xxh3";

inline constexpr char kScreensaverAttribute[] = "isscreensaver";
inline constexpr char kScreensaverYes[] = "Yes";
inline constexpr char kScreensaverNo[] = "No";
inline constexpr char kInstallerElement[] = "exeinstaller";
inline constexpr char kBannerElement[] = "topimagedata";
inline constexpr char kSidePictureElement[] = "installerimagedata";
inline constexpr char kLicenceElement[] = "tncdata";
inline constexpr char kNoSelection[] = "Select...";

// Attributes of exeinstaller.
inline constexpr char kBannerFileNameAttribute[] = "topimagefilename";
inline constexpr char kSidePictureFileNameAttribute[] = "installerimagefilename";
inline constexpr char kTitleAttribute[] = "title";
inline constexpr char kWelcomeScreenAttribute[] = "welcomescreen";
inline constexpr char kFolderScreenAttribute[] = "folderscreen";
inline constexpr char kInstallationScreenAttribute[] = "installationscreen";
inline constexpr char kFinishedScreenAttribute[] = "finishedscreen";
inline constexpr char kInstallFolderAttribute[] = "installfolder";
inline constexpr char kLicenceFileNameAttribute[] = "tncfilename";
inline constexpr char kLaunchAttribute[] = "launch";

// The attributes of exeinstaller in the order packages write them.
inline constexpr const char* kInstallerAttributes[] = {
    kBannerFileNameAttribute, kSidePictureFileNameAttribute, kTitleAttribute,
    kWelcomeScreenAttribute,  kFolderScreenAttribute,        kInstallationScreenAttribute,
    kFinishedScreenAttribute, kInstallFolderAttribute,       kLicenceFileNameAttribute,
    kLaunchAttribute};

}  // namespace tessel::format
