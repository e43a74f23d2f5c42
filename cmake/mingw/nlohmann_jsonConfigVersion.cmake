# The version of the host's package, whose headers nlohmann_jsonConfig.cmake uses.
include(/usr/share/cmake/nlohmann_json/nlohmann_jsonConfigVersion.cmake)
