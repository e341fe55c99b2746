// The catalogue's file layer: SQLite's default file layer with one change, the 16-byte header
// string at the start of the main database file. On disk a catalogue begins with
// CATALOG_HEADER_STRING; the engine above sees its own "SQLite format 3" string there and
// writes it, and the layer swaps the two on every read and write of those bytes. A plain SQLite
// file is therefore shown to the engine with the catalogue's string and refused as "not a
// database", and a catalogue is refused by a plain engine the same way.
//
// Journals pass through unchanged (they hold the engine's view of page 1), so recovery of a hot
// journal through this layer writes the catalogue's string back. Memory-mapped reads are not
// offered, so that every read of page 1 passes through the swap.
#pragma once

// The name the layer is registered under; open catalogue files with it.
constexpr const char* CATALOG_VFS_NAME = "orvalix-catalog";

// Registers the layer once per process (not as the default); SQLITE_OK or the engine's code.
[[nodiscard]] int RegisterCatalogVfs();
