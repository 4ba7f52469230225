# Included by CTest after the GoogleTest cases are discovered: the live JACK test runs alone.
set_tests_properties(JackLive.TheApplicationOnJackPlaysWhatTheRenderToolRendersAndSurvivesItsServer PROPERTIES RUN_SERIAL TRUE)
