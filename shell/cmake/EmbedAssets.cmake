# Embeds the UI's build output: the host tool asset_pack compresses every file (brotli) and
# writes a C++ source with a perfect-hash table of them; `qv_assets` compiles that source
# with the lookup (src/assets/asset_lookup.cpp, API in src/lib/assets.h).

set(QV_ASSET_LOOKUP_SOURCE ${CMAKE_CURRENT_LIST_DIR}/../src/assets/asset_lookup.cpp)

# The packer runs on the build machine, so it is built optimised whatever the build type:
# quality 11 over the UI's bundle is slow enough already.
add_executable(qv_asset_pack ${PROJECT_SOURCE_DIR}/tools/asset_pack/asset_pack.cpp)
target_include_directories(qv_asset_pack PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../src)
target_compile_options(qv_asset_pack PRIVATE -O2 ${QV_WARNINGS})
target_link_libraries(qv_asset_pack PRIVATE PkgConfig::BROTLI Threads::Threads)

# qv_add_embedded_assets(<target> <folder>): a static library holding the table of every
# file under <folder> and the lookup over it. A missing folder gives an empty table.
function(qv_add_embedded_assets target folder)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/${target}_table.cpp)
  set(file_list ${CMAKE_CURRENT_BINARY_DIR}/${target}_files.txt)

  # Globbed even when the folder is missing, so that its later appearance re-runs configure.
  file(GLOB_RECURSE asset_files CONFIGURE_DEPENDS LIST_DIRECTORIES false "${folder}/*")
  list(SORT asset_files)
  # A removed file changes no remaining input's time stamp; the listing, rewritten only
  # when it changes, makes the table depend on the set of files too.
  string(REPLACE ";" "\n" listing "${asset_files}")
  file(WRITE ${file_list}.new "${listing}\n")
  file(COPY_FILE ${file_list}.new ${file_list} ONLY_IF_DIFFERENT)

  if(IS_DIRECTORY "${folder}")
    set(pack_arguments ${generated} ${folder})
  else()
    message(WARNING "${folder} does not exist: ${target} embeds an empty table and the program serves no UI. "
                    "Build the UI first (npm run build in ui/), then re-run the build.")
    set(pack_arguments ${generated})
  endif()

  add_custom_command(
    OUTPUT ${generated}
    COMMAND qv_asset_pack ${pack_arguments}
    DEPENDS qv_asset_pack ${asset_files} ${file_list}
    COMMENT "Packing embedded assets for ${target}"
    VERBATIM)

  add_library(${target} STATIC ${generated} ${QV_ASSET_LOOKUP_SOURCE})
  target_link_libraries(${target} PUBLIC qv_core PkgConfig::BROTLI)
  # The table's byte literals run past the 64 KiB that ISO asks every compiler to accept;
  # GCC takes them at any length.
  target_compile_options(${target} PRIVATE ${QV_WARNINGS} -Wno-overlength-strings)
endfunction()

qv_add_embedded_assets(qv_assets "${QV_UI_DIST}")
