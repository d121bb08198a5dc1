# The layers of the game as build targets. Every layer gets an include tree of its own
# in the build folder, holding links to that layer's headers and nothing else; a target
# sees only its own tree and the trees of the targets it links. So a lower layer's
# source that names a higher layer's header does not compile, with no second include
# root to keep apart. The trees follow the header globs: adding, moving or removing a
# header re-runs the configure step, which makes the tree afresh.

# ludo_header_tree(<var> NAME <tree> ROOT <folder> GLOBS <pattern>... [EXCLUDE <regex>...])
# Links the headers below ROOT matching GLOBS (paths relative to ROOT, kept as they are
# written in #include lines) into <build>/layers/<tree> and sets <var> to that folder.
function(ludo_header_tree out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "NAME;ROOT" "GLOBS;EXCLUDE")
  set(tree ${CMAKE_BINARY_DIR}/layers/${arg_NAME})
  set(patterns)
  foreach(g IN LISTS arg_GLOBS)
    list(APPEND patterns ${arg_ROOT}/${g})
  endforeach()
  file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${arg_ROOT} ${patterns})
  foreach(rx IN LISTS arg_EXCLUDE)
    list(FILTER headers EXCLUDE REGEX "${rx}")
  endforeach()
  # Made afresh each time so a removed header leaves no stale link behind. Ninja sees
  # through the links to the headers' own times, so this rebuilds nothing.
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(h IN LISTS headers)
    get_filename_component(dir ${tree}/${h} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${arg_ROOT}/${h} ${tree}/${h} SYMBOLIC)
  endforeach()
  set(${out} ${tree} PARENT_SCOPE)
endfunction()

# ludo_layer_sources(<var> ROOT <folder> GLOBS <pattern>... [EXCLUDE <regex>...])
# The sources below ROOT matching GLOBS; EXCLUDE applies to paths relative to ROOT.
function(ludo_layer_sources out)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "ROOT" "GLOBS;EXCLUDE")
  set(patterns)
  foreach(g IN LISTS arg_GLOBS)
    list(APPEND patterns ${arg_ROOT}/${g})
  endforeach()
  # Relative paths, so EXCLUDE never matches a folder above the checkout.
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${arg_ROOT} ${patterns})
  foreach(rx IN LISTS arg_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${rx}")
  endforeach()
  list(TRANSFORM sources PREPEND ${arg_ROOT}/)
  set(${out} ${sources} PARENT_SCOPE)
endfunction()
