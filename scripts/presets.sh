#!/usr/bin/env bash
# Remakes the named looks of presets/ (each a text-form block written by `halorim block new`)
# and their pictures: docs/presets/NAME.png on the built-in scene, docs/presets/wuson.png every
# preset on a model of the test-model package, and docs/presets.md with the commands.
# HALORIM names the tool to run (default: build/release/halorim, built here if missing).
set -euo pipefail
source "$(dirname "$0")/release-tool.sh"
model=/usr/share/assimp/models/OBJ/WusonOBJ.obj
out="$root/docs/presets"
mkdir -p "$root/presets" "$out"
rm -f "$out"/*.png

# NAME|what it is|background of its picture|settings. Each starts from the defaults; sizes are
# in object units, for objects about 1 across as the built-in scene's (--scale-sizes adapts them).
plain="lineRoughness=0,fallRoughness=0,dissolve=0,start=0"
presets=(
    "ink|a hard black outline, as drawn with a pen; on paper|238,234,224|edgeColor.r=20,edgeColor.g=20,edgeColor.b=24,$plain,width=0.28,falloff=0.04,Color=1,Diffuse=1,Luminosity=1,Specularity=1,Reflectivity=1"
    "rim|a soft warm rim light round the silhouette||edgeColor.r=255,edgeColor.g=232,edgeColor.b=190,$plain,width=0.06,falloff=0.4,Color=1,Luminosity=1"
    "xray|the body see-through and tinted, the silhouette solid||edgeColor.r=60,edgeColor.g=140,edgeColor.b=235,$plain,start=0.3,width=0.7,falloff=0,Color=1,Transparency=1"
    "sketch|a rough pencil line broken up by both roughness options; on paper|238,234,224|edgeColor.r=55,edgeColor.g=52,edgeColor.b=60,start=0,width=0.28,falloff=0.08,dissolve=0.1,lineRoughness=1,lineSize=0.08,lineContrast=1,lineLevel=0.55,fallRoughness=1,gradiate=1,fallSize=0.07,fallContrast=1,fallLevel=0.4,Color=1,Diffuse=1,Luminosity=1,Specularity=1"
    "glow|a luminous mint glow fading inward||edgeColor.r=70,edgeColor.g=255,edgeColor.b=160,$plain,width=0.12,falloff=0.5,Color=1,Luminosity=1"
)

{
    echo "# Presets"
    echo
    echo "Named looks in \`presets/\`, each a settings block in text form: \`halorim block new --preset NAME OUT\`"
    echo "starts a block from one (\`--set\` changes it), and \`halorim render --settings presets/NAME.blk\` renders it."
    echo "\`scripts/presets.sh\` remakes the blocks and these pictures."
    echo
    blocks=()
    for p in "${presets[@]}"; do
        IFS='|' read -r name what background settings <<<"$p"
        "$tool" block new --text --set "$settings" "$root/presets/$name.blk" >/dev/null
        args=(--settings "presets/$name.blk" --width 480 --height 300)
        [[ -n "$background" ]] && args+=(--background "$background")
        (cd "$root" && "$tool" render "${args[@]}" --out "docs/presets/$name.png" >/dev/null)
        blocks+=("presets/$name.blk")
        echo "## $name: $what"
        echo
        echo "![$name: $what]($name.png)"
        echo
        echo "\`halorim render ${args[*]} --out docs/presets/$name.png\`"
        echo
    done
    sheet=(sweep --compare "${blocks[@]}" --mesh "$model" --turn 35 --tilt 20 --background 150,152,158 --tile-width 300 --tile-height 200)
    (cd "$root" && "$tool" "${sheet[@]}" --out docs/presets/wuson.png >/dev/null)
    echo "## Every preset on a package model"
    echo
    echo "![Each preset, a row each, on the Wuson model of the test-model package](wuson.png)"
    echo
    echo "\`halorim ${sheet[*]} --out docs/presets/wuson.png\`"
} >"$out/../presets.md"
echo "wrote $(ls "$root/presets" | wc -l) presets in presets/, pictures in docs/presets/, docs/presets.md"
