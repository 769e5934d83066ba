#pragma once

// Every reason a layer gives for a failure: X(name, English source). The source is the key of
// its translation in the catalogue's context "Reason"; %1..%9 are its places (names, paths,
// numbers, texts of tools or nested reasons). A name or path in a source stands in quotes.
// platform/os/Reason.h makes mx::reasons::<name> and the list of them from here.

// clang-format off
#define MX_REASONS(X) \
    /* What the system says of a file it could not use. */ \
    X(NoSuchFile, "No such file or directory") \
    X(PermissionDenied, "Permission denied") \
    X(NotPermitted, "Operation not permitted") \
    X(NoSpace, "No space left on device") \
    X(ReadOnlyFileSystem, "Read-only file system") \
    X(TooManyLinks, "Too many levels of symbolic links") \
    X(NotADirectory, "Not a directory") \
    X(IsADirectory, "Is a directory") \
    X(FileExists, "File exists") \
    X(InputOutputError, "Input/output error") \
    X(NotEmpty, "Directory not empty") \
    X(CrossDevice, "Invalid cross-device link") \
    X(QuotaExceeded, "Disk quota exceeded") \
    X(NameTooLong, "File name too long") \
    /* A reason that concerns one file or one part of a bundle. */ \
    X(Within, "%1: %2") \
    /* The guarded file layer. */ \
    X(FolderCannotBeOpened, "the folder '%1' cannot be opened: %2") \
    X(LeadsOutside, "'%1' leads outside '%2'") \
    X(LinkNotFollowed, "'%1': '%2' in '%3' is a link to '%4' that leads outside the folder or is not followed") \
    X(NamedFailure, "'%1': %2") \
    X(LiesOutside, "'%1' lies outside '%2'") \
    X(Cancelled, "cancelled") \
    X(CannotRead, "cannot read '%1': %2") \
    X(CannotWrite, "cannot write '%1': %2") \
    X(NamesAFolder, "'%1' names a folder, not a file") \
    X(NotARegularFile, "'%1' is not a regular file") \
    X(CannotReplace, "cannot replace '%1': %2") \
    X(TooLarge, "'%1' is too large (more than %2 MB); it is not read") \
    X(TooLargeSized, "'%1' is too large (%2 MB, more than %3 MB); it is not read") \
    X(IsAPipe, "'%1' is a pipe, not a file") \
    X(IsAFolder, "'%1' is a folder") \
    X(CannotRemove, "cannot remove '%1': %2") \
    X(CannotRemoveWithin, "cannot remove '%1' (%2): %3") \
    X(NamesTheFolderItself, "'%1' names the folder itself or its parent; it is not removed") \
    X(CannotMakeFolder, "cannot make the folder '%1': %2") \
    X(CannotMakeFolderPlain, "cannot make the folder '%1'") \
    X(LinkNoFolderMade, "'%1' in '%2' is a link to '%3'; no folder is made through it") \
    X(LinkedFolderNotUsed, "'%1' in '%2' is a link to '%3'; linked folders are not used") \
    X(NotAFolderIn, "'%1' in '%2' is not a folder") \
    X(CannotOpenFolder, "cannot open the folder '%1': %2") \
    X(CannotList, "cannot list '%1': %2") \
    /* Reads of the files a project names. */ \
    X(OutsideNotAgreed, "'%1' lies outside the project's folder and was not agreed to; it is not read") \
    X(NoFileNamed, "no file is named") \
    X(LeftOutNotAgreed, "%1: not read, it lies outside the project's folder and was not agreed to") \
    X(LeftOutLink, "%1: a link on its way leads outside the project's folder; it is not read") \
    X(NoProjectOpen, "no project is open") \
    X(LinkInPlaceOfFolder, "a link where the project's folder belongs") \
    X(NotAFolder, "not a folder") \
    X(PictureNotEncoded, "the picture could not be encoded") \
    /* The copy of a project's fcopy folder into the bundle. */ \
    X(CopyLinkDangling, "it is a link that is dangling or leads outside the project") \
    X(CopyLinkToFolder, "it is a link to a folder; linked folders are not copied") \
    X(CopyNotRegular, "it is not a regular file") \
    X(CopyFolderInOut, "out/ holds a folder of that name") \
    /* The record of where a project's copies came from. */ \
    X(RecordNotRegular, "it is no regular file of the project") \
    X(RecordNotJson, "it is no valid JSON object") \
    X(RecordOtherComputer, "it was written on another computer") \
    X(RecordNoList, "it holds no list of copies") \
    X(RecordNotObject, "a record is no object") \
    X(RecordIncomplete, "a record is incomplete") \
    X(NoStateFolder, "no state folder of the user is known (neither %1 nor %2 is set)") \
    X(KeyNotMade, "the key file in '%1' cannot be made") \
    X(KeyUnreadable, "the key file '%1' cannot be read") \
    X(CopyNotAgreed, "'%1' lies outside the project's folder and was not agreed to; it is neither read nor copied") \
    X(FolderNotMade, "the folder '%1' cannot be made") \
    X(FolderNotMadeWhy, "the folder '%1' cannot be made: %2") \
    X(NoFreeName, "no free name for a copy of '%1'") \
    X(RecordNotOurs, "its origins were not recorded by this user's editor for this folder") \
    /* The image reader and writer. */ \
    X(ImageFileEmpty, "the file is empty") \
    X(ImageUnsupported, "unsupported image format (PNG, JPEG, WebP, BMP and TGA images are read)") \
    X(ImageHeaderDamaged, "the image header is damaged") \
    X(ImageNoPixels, "the image has no pixels") \
    X(ImageTooLarge, "the image is too large (%1 x %2 pixels; a texture may have at most %3 pixels per side and %4 pixels in all, as 4096 x 4096)") \
    X(ImageHeaderCutOff, "the header is cut off") \
    X(ImageColourMapCutOff, "the colour map is cut off") \
    X(ImagePixelsCutOff, "the pixel data is cut off") \
    X(ImageIndexOutside, "a colour index lies outside the colour map") \
    X(ImageEmpty, "the image is empty") \
    X(ImageDataCutOff, "the image data is cut off") \
    X(ImageAnimatedWebp, "animated WebP is not supported") \
    X(ImageDataDamaged, "the image data is damaged") \
    X(ImagePixelType, "the pixel type is not supported") \
    X(ImageChannelLayout, "the channel layout is not supported") \
    X(ImageFileMissing, "the file does not exist") \
    X(ImageNotOrdinary, "the file does not exist or is not an ordinary file") \
    X(ImageNone, "no image") \
    X(ImageFileUnreadable, "the file cannot be read") \
    X(ImageFileUnreadableOrEmpty, "the file cannot be read or is empty") \
    X(ImageWriteFormat, "unsupported format (PNG, JPEG, WebP, BMP and TGA are written)") \
    X(ImageInconsistent, "inconsistent image %1x%2x%3 (%4 bytes)") \
    X(ImageChannels, "the format cannot store %1 bytes per pixel") \
    X(ImageWriteFailed, "writing failed") \
    X(ImageCodecsMissing, "the picture codec module %1 is missing or could not be loaded") \
    /* The preview's layer. */ \
    X(BundleRefused, "the bundle is refused: %1") \
    X(UnknownFormat, "unknown format") \
    X(FrameNotDrawn, "the frame is not drawn: %1") \
    X(ItemStalled, "item %1 is stopped: drawing it took more than %2 ms on one frame (its budget is %3 ms)") \
    X(ItemOverran, "item %1 is stopped: drawing it took %2 ms a frame, %3 frames in a row (its budget is %4 ms)") \
    X(FaceMaskNotUsed, "the face mask of %1 is not used (%2); its AR texture follows the landmarks instead") \
    X(ItemShadersFail, "the 3D shaders of item %1 do not build: %2") \
    X(LayerShaderFails, "the layer's own shader does not build: %1") \
    X(LayerShadersFail, "the layer's own shaders do not build in this OpenGL context") \
    X(LayerContext, "the layer's own OpenGL context can not be made current") \
    X(NoContextNoDisplay, "no OpenGL context is current and no X display can be opened for one") \
    X(NoContextNoPbuffer, "no OpenGL context is current and the display offers no RGBA pixel buffer") \
    X(NoContextNone, "no OpenGL context is current and none can be created") \
    X(NoFrameBuffer, "no frame buffer of %1 x %2") \
    X(ScriptTooLong, "script stopped in %1: the item's scripts are longer than %2 KB") \
    X(ScriptTooSlow, "script stopped in %1: it ran longer than %2 ms %3") \
    X(ScriptTooBig, "script stopped in %1: it needed more than %2 MB of memory") \
    X(ScriptWhileLoading, "while loading") \
    X(ScriptInOneFrame, "in one frame") \
    X(ScriptItemStopped, "item %1: %2; the item is drawn without its script from now on") \
    X(PictureWithoutPixels, "picture without pixels") \
    X(BundlePixels, "the pictures of the bundle hold more than %1 pixels") \
    X(PictureTooLarge, "picture of %1 x %2 pixels is larger than %3 on a side or %4 pixels") \
    X(DamagedPng, "damaged PNG: %1") \
    X(DamagedWebp, "damaged WebP") \
    X(JpegScans, "JPEG of more than %1 scans") \
    X(DamagedJpeg, "damaged JPEG: %1") \
    X(JpegChannels, "JPEG of %1 colour channels") \
    X(NotKtx, "not a KTX file") \
    X(KtxByteOrder, "KTX file of the other byte order") \
    X(KtxFormat, "KTX texture format not supported") \
    X(KtxTruncated, "truncated KTX file") \
    X(EmptyPicture, "empty picture") \
    X(NotAPicture, "not a PNG, WebP, JPEG or KTX picture") \
    X(NotAZip, "not a readable zip archive: %1") \
    X(TooManyEntries, "the archive holds %1 files, more than a bundle may (%2)") \
    X(MissingEntry, "missing %1") \
    X(UnreadableEntry, "unreadable entry %1") \
    X(EntryTooLarge, "%1 holds %2 bytes, more than a bundle file may (%3)") \
    X(BundleTooLarge, "the files of the bundle hold more than %1 MB") \
    X(DamagedEntry, "damaged entry %1") \
    X(DamagedEntryChecksum, "damaged entry %1 (checksum)") \
    X(DecodedTooLarge, "%1: the bundle would hold more than %2 MB decoded") \
    X(DecodedOverOwn, "%1: the bundle's meshes, animations, nodes and texts would take more than %2 times the bundle's %3 bytes") \
    X(DecodedOverFloor, "%1: the bundle's meshes, animations, nodes and texts would take more than %2 MB") \
    X(CannotDecode, "can not decode %1: %2") \
    X(CannotDecodePlain, "can not decode %1") \
    X(NodesNotList, "2d_desc.json is not a list") \
    X(TooManyNodes, "2d_desc.json lists %1 nodes, more than a bundle may (%2)") \
    X(MissingAtlas, "node %1 names a missing atlas") \
    X(TooManyShapes, "drawcall %1 has %2 blend shapes, more than %3") \
    X(ShapeValues, "the blend shapes of the bundle move more than %1 values") \
    X(ShapesOfDrawcall, "drawcall %1: blend shapes") \
    X(DrawcallIn, "%1: drawcall %2") \
    X(StreamIn, "%1: stream %2") \
    X(BadSectionTable, "%1.json: bad section table") \
    X(TooManyVertices, "%1: the meshes of the bundle have more than %2 vertices or %3 triangles") \
    X(DrawcallOutside, "%1: drawcall %2 lies outside its file") \
    X(IndicesOutside, "%1: drawcall %2 indices lie outside its file") \
    X(IndexPastVertices, "%1: drawcall %2 has an index past its vertices") \
    X(TooManyAnimations, "binding.json names more than %1 animations") \
    X(AnimationKeys, "%1: the animations of the bundle hold more than %2 key values") \
    X(NoMemoryBundle, "not enough memory to read the bundle") \
    X(UnreadableBundle, "unreadable bundle: %1") \
    X(NoMemoryPicture, "not enough memory to read the picture") \
    /* The FBX and OBJ imports. */ \
    X(FbxNoObjects, "no Objects block") \
    X(FbxVersion, "FBX version %1 is not supported (7.0 or later is)") \
    X(FbxIdOutOfRange, "object id out of range in '%1'") \
    X(FbxEmpty, "empty file") \
    X(FbxNoRecords, "no records") \
    X(FbxNotFbx, "not an FBX file") \
    X(FbxUnbalanced, "unbalanced '}' at line %1") \
    X(FbxUnterminated, "unterminated string at line %1") \
    X(FbxUnreadable, "not a readable FBX file: %1") \
    X(FbxAtByte, "%1 at byte %2") \
    X(FbxAtLine, "%1 at line %2") \
    X(FbxTruncArrayHeader, "truncated array header") \
    X(FbxTruncArrayData, "truncated array data") \
    X(FbxArrayTooLarge, "array too large") \
    X(FbxArrayLength, "array length mismatch") \
    X(FbxArrayCompressed, "array length does not match its compressed data") \
    X(FbxArrayEncoding, "unknown array encoding") \
    X(FbxTruncProperty, "truncated property") \
    X(FbxPropertyType, "unknown property type '%1'") \
    X(FbxTooDeep, "nesting too deep") \
    X(FbxTruncRecord, "truncated record header") \
    X(FbxBadEnd, "bad record end offset") \
    X(FbxBadListLength, "bad property list length") \
    X(FbxBadPropertyCount, "bad property count") \
    X(FbxListMismatch, "property list length mismatch") \
    X(FbxRecordOverrun, "record overruns its end") \
    X(FbxNumberRange, "number %1 out of range in '%2'") \
    X(FbxArrayNoBrace, "array without '{'") \
    X(FbxBadEntry, "bad array entry '%1' in '%2'") \
    X(FbxUnterminatedArray, "unterminated array") \
    X(FbxUnexpected, "unexpected '%1'") \
    X(FbxMissingBrace, "missing '}'") \
    X(FbxCacheUnnamed, "the vertex cache names no file") \
    X(FbxCacheMissing, "the cache file %1 was not found") \
    X(FbxCacheKind, "the %1 %2 is not supported (PC2 point caches are)") \
    X(FbxImportFailed, "FBX import failed: %1") \
    X(FbxCacheUnreadable, "the cache file %1 cannot be read: %2") \
    X(FbxCacheShort, "the cache file %1 is too short") \
    X(FbxCacheNotPc2, "the cache file %1 is not a PC2 point cache") \
    X(FbxCacheBroken, "broken point cache %1") \
    X(FbxCacheShorter, "the point cache %1 is shorter than its header says") \
    X(FbxCachePc2, "PC2 point cache") \
    X(FbxCacheMc, "MC cache") \
    X(FbxCacheXml, "XML cache") \
    X(FbxCacheUnknown, "unknown cache") \
    X(CannotOpenFile, "cannot open %1") \
    X(CannotReadFile, "cannot read %1") \
    X(ImportBusy, "another import is running") \
    X(ImportNotObj, "the file cannot be read as OBJ") \
    X(ImportNotFbx, "the file cannot be read as FBX") \
    X(ImportWrongType, "only .obj and .fbx files hold meshes") \
    X(ImportNoMesh, "it holds no mesh with vertices and texture coordinates") \
    /* The animation export. */ \
    X(ExportingAnimation, "Exporting Animation") \
    X(WaitingPreviousExport, "Waiting Previous Exporting Animation") \
    X(AnimationNotSampled, "the animation cannot be sampled") \
    /* The editor's settings files. */ \
    X(SettingsNoObject, "the file holds no JSON object") \
    X(SettingsNotString, "the member '%1' is not a string") \
    X(SettingsNotObject, "the member '%1' is not an object") \
    X(SettingsNoActions, "the file holds no 'actions' list") \
    X(SettingsNoFaceAction, "no face action could be read") \
    /* Texts of JSON files. */ \
    X(JsonAtOffset, "%1 at offset %2") \
    X(JsonTooDeep, "nesting deeper than %1 levels") \
    X(JsonEmpty, "the text is empty") \
    X(JsonRootNotSingular, "more follows the first value") \
    X(JsonValueInvalid, "invalid value") \
    X(JsonMissName, "a member of an object has no name") \
    X(JsonMissColon, "a colon is missing after a member's name") \
    X(JsonMissCommaOrBrace, "a comma or '}' is missing after a member") \
    X(JsonMissCommaOrBracket, "a comma or ']' is missing after an element") \
    X(JsonBadHex, "an escape of a string has a wrong hex digit") \
    X(JsonBadSurrogate, "a surrogate pair in a string is invalid") \
    X(JsonBadEscape, "a string holds an invalid escape") \
    X(JsonMissQuote, "a string has no closing quotation mark") \
    X(JsonBadEncoding, "a string holds invalid UTF-8") \
    X(JsonNumberTooBig, "a number is too large") \
    X(JsonMissFraction, "a number lacks its fraction") \
    X(JsonMissExponent, "a number lacks its exponent") \
    X(JsonSyntax, "syntax error")
// clang-format on
