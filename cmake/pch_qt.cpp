// The source that builds the precompiled Qt Widgets header (suite_pch_qt in cmake/Suite.cmake);
// the header comes in through the compiler's -include, so this file adds nothing to it.
